# The fetcher and store glue over a fake resource-server client, with a
# region of the world engine.
tess_add_test(rsglue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rsglue_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
  LIBS tess_rsglue tess_rstore tess_client tess_commands tess_world tess_resources tess_script tess_support tess_os)
target_include_directories(rsglue_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
