# Dispatch of messages to class methods and region unpacking.
add_executable(world_bench ${CMAKE_CURRENT_LIST_DIR}/world_bench.cpp)
target_link_libraries(world_bench PRIVATE tess_client tess_commands tess_world tess_resources tess_script tess_support tess_os
                      benchmark::benchmark)
