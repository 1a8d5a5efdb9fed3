# The resource update taken through the session notices into the store.
add_executable(session_bench ${CMAKE_CURRENT_LIST_DIR}/session_bench.cpp)
target_link_libraries(session_bench PRIVATE tess_world tess_resources tess_tcl tess_support tess_os
                      benchmark::benchmark)
