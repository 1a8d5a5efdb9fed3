# The resource store: handle lookup and lock, the start-up check.
add_executable(resources_bench ${CMAKE_CURRENT_LIST_DIR}/resources_bench.cpp)
target_link_libraries(resources_bench PRIVATE tess_resources tess_support benchmark::benchmark)
