# Session notices, world start and keep-alive.
tess_add_test(world_session_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine_fixture.cpp
  LIBS tess_client tess_commands tess_world tess_resources tess_script tess_support tess_os)
