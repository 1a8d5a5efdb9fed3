# The interpreter's utility layer: glob matching, the regexp matcher, list
# building and splitting.
add_executable(tclutil_bench ${CMAKE_CURRENT_LIST_DIR}/tclutil_bench.cpp)
target_link_libraries(tclutil_bench PRIVATE tess_script tess_support tess_os benchmark::benchmark)
