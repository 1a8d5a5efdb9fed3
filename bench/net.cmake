# Transport throughput: frame reassembly and the send path.
add_executable(net_bench ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp)
target_link_libraries(net_bench PRIVATE tess_net tess_world tess_support tess_os benchmark::benchmark)
