# The chat line, chat pane, chat log and connection clock.
tess_add_test(ui_chat_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/chat_pane_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/chat_line_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
  LIBS tess_ui tess_client tess_commands tess_world tess_resources tess_script tess_support tess_os)
target_include_directories(ui_chat_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
if(WIN32)
  # The chat's windows, menus and painting under wine, with the real
  # dialog command dispatcher (the page dialog's buttons go through it).
  tess_add_test(ui_chat_win_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_win_test.cpp ${CMAKE_CURRENT_LIST_DIR}/bridge_fake_block.cpp
    LIBS tess_chat_win tess_client tess_ui tess_commands tess_world tess_resources tess_script tess_support tess_os)
endif()
if(NOT WIN32)
  # The chat through the demo world's scripts (its resources come from
  # tools/demoworld through python3).
  tess_add_test(ui_chat_world_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_world_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
    LIBS tess_client tess_ui tess_commands tess_world tess_resources tess_tcl tess_support tess_os)
  target_include_directories(ui_chat_world_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
endif()
if(NOT WIN32)
  # Talking in the demo world against the stand-in world server.
  tess_add_test(ui_chat_session_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_session_test.cpp ${CMAKE_SOURCE_DIR}/tests/net/standin.cpp
            ${CMAKE_SOURCE_DIR}/tests/net/worldsrv_fixture.cpp ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
    LIBS tess_ui tess_client tess_net tess_commands tess_world tess_resources tess_tcl tess_support tess_os)
endif()
