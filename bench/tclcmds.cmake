# The list, string and pattern commands: lsort, string match, regexp.
add_executable(tclcmds_bench ${CMAKE_CURRENT_LIST_DIR}/tclcmds_bench.cpp)
target_link_libraries(tclcmds_bench PRIVATE tess_script tess_support tess_os benchmark::benchmark)
