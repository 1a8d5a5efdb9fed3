# Evaluator benchmarks: recursion, a long loop, one-command scripts.
add_executable(tclcore_bench ${CMAKE_CURRENT_LIST_DIR}/tclcore_bench.cpp)
target_link_libraries(tclcore_bench PRIVATE tess_script benchmark::benchmark)
