# The session's Win32 side: progress dialog and upgrade start (under wine).
if(WIN32)
  tess_add_test(ui_session_win_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_win_test.cpp
    LIBS tess_ui_win tess_ui tess_render tess_commands tess_world tess_resources tess_tcl tess_support tess_os)
  add_dependencies(ui_session_win_test patchrun_recorder)
  add_custom_command(TARGET ui_session_win_test POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:patchrun_recorder>
            $<TARGET_FILE_DIR:ui_session_win_test>)
endif()
