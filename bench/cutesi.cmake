add_executable(cutesi_bench ${CMAKE_CURRENT_LIST_DIR}/cutesi_bench.cpp)
target_link_libraries(cutesi_bench PRIVATE tess_world tess_support benchmark::benchmark)
