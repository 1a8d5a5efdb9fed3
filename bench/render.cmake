# The renderer's hot paths.
add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_link_libraries(render_bench PRIVATE tess_render tess_commands tess_world tess_resources tess_tcl tess_support
                      tess_os benchmark::benchmark)
