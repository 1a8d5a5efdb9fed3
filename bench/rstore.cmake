# The external image store: a stored image read back with its checksum, and
# the store checksum itself.
add_executable(rstore_bench ${CMAKE_CURRENT_LIST_DIR}/rstore_bench.cpp)
target_link_libraries(rstore_bench PRIVATE tess_rstore tess_support benchmark::benchmark)
