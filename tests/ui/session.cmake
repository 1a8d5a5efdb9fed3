# The session: launch file, login step, requests, progress and upgrade
# writer, avatar choice.
tess_add_test(ui_session_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_launch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_requests_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_progress_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_wiring_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_fixture.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
  LIBS tess_ui tess_client tess_commands tess_world tess_resources tess_script tess_support tess_os)

# The session against the stand-in world server and the demo world.
if(NOT WIN32)
  tess_add_test(ui_session_world_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_world_test.cpp ${CMAKE_SOURCE_DIR}/tests/net/standin.cpp
            ${CMAKE_SOURCE_DIR}/tests/net/worldsrv_fixture.cpp ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
    LIBS tess_ui tess_client tess_net tess_commands tess_world tess_resources tess_script tess_support tess_os)
endif()

# Preferences, settings dialogs' apply steps and the dialog commands.
tess_add_test(ui_session_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_settings_test.cpp
  LIBS tess_ui tess_commands tess_world tess_resources tess_script tess_support tess_os)
