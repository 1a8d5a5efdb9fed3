# The main window's logic under wine, in process: menu states over the
# program's own menu, the key pre-translation's focus rule and the main
# loop's wait on the world socket. It links what TESS32.EXE links and reads
# the menu from the built program.
if(WIN32)
  # The shell's objects whole, as the program has them: the shell and its
  # composition step need each other.
  set(shell_win_libs "$<LINK_LIBRARY:WHOLE_ARCHIVE,tess_ui_win>" tess_client_win)
  foreach(lib tess_net_win tess_net tess_render_win tess_render tess_links_win tess_links)
    if(TARGET ${lib})
      list(APPEND shell_win_libs ${lib})
    endif()
  endforeach()
  tess_add_test(ui_shell_win_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_win_test.cpp
    LIBS ${shell_win_libs} tess_client tess_ui tess_commands tess_world tess_script tess_resources tess_tcl
         tess_support tess_os qdclock ws2_32 winmm comctl32 comdlg32 gdi32 user32)
  add_dependencies(ui_shell_win_test tess32)
  # The program's elapsed-time library sits beside the test as beside the program.
  add_custom_command(TARGET ui_shell_win_test POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:qdclock> $<TARGET_FILE_DIR:ui_shell_win_test>)
  # TESS32.EXE as the test finds it from its own directory.
  file(RELATIVE_PATH tess32_from_test ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_BINARY_DIR}/ui/TESS32.EXE)
  string(REPLACE "/" "\\\\" tess32_from_test "${tess32_from_test}")
  target_compile_definitions(ui_shell_win_test PRIVATE "TESS32_FROM_TEST=\"${tess32_from_test}\"")
endif()
