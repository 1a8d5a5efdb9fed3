# World objects, classes, handles, dispatch and the message commands.
tess_add_test(world_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/graphics_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine_fixture.cpp
  LIBS tess_client tess_commands tess_world tess_resources tess_script tess_support tess_os)
