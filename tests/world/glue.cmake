# The struct dictionary connected to the world engine: methods that read
# their message and object by name and answer the server.
tess_add_test(world_glue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/glue_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine_fixture.cpp
  LIBS tess_client tess_commands tess_world tess_resources tess_script tess_support tess_os)
