# The session: launch file, login step, requests, progress and upgrade
# writer, avatar choice.
tess_add_test(ui_session_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_launch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_requests_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_progress_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_fixture.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
  LIBS tess_client tess_ui tess_commands tess_world tess_resources tess_tcl tess_support tess_os)
