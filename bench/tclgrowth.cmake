# Growth of lappend, append, join and split, a procedure's expression loop
# and recursion.
add_executable(tclgrowth_bench ${CMAKE_CURRENT_LIST_DIR}/tclgrowth_bench.cpp)
target_link_libraries(tclgrowth_bench PRIVATE tess_script benchmark::benchmark)
