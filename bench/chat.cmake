# The chat pane's history and wrap, and the chat line's escaping.
add_executable(chat_bench ${CMAKE_CURRENT_LIST_DIR}/chat_bench.cpp)
target_link_libraries(chat_bench PRIVATE tess_ui tess_commands tess_world tess_resources tess_script tess_support
                      tess_os benchmark::benchmark)
