# scriptsh: runs script files through the script host (script-file tests).
add_executable(scriptsh ${CMAKE_CURRENT_LIST_DIR}/scriptsh/scriptsh.cpp)
target_link_libraries(scriptsh PRIVATE tess_script tess_support tess_os)
