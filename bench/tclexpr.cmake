# Expressions, control commands and the script host: recursion with braced
# expressions, a long for loop, format with string commands, scriptEval.
add_executable(tclexpr_bench ${CMAKE_CURRENT_LIST_DIR}/tclexpr_bench.cpp)
target_link_libraries(tclexpr_bench PRIVATE tess_script tess_support tess_os benchmark::benchmark)
