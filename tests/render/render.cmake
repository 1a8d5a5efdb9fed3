# The renderer's portable parts: image resources, blitters and codec,
# object graphics, chores, the frame cycle, views and the display tables.
tess_add_test(render_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp ${CMAKE_CURRENT_LIST_DIR}/blit_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp
  LIBS tess_render tess_resources tess_support tess_os)
target_compile_definitions(render_test PRIVATE RENDER_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           RENDER_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
# A region of the world engine drawn from image resources in a store.
tess_add_test(render_scene_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/region_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/scene_fixture.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
  LIBS tess_client tess_render tess_commands tess_world tess_resources tess_tcl tess_support tess_os)
target_compile_definitions(render_scene_test PRIVATE RENDER_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           RENDER_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
# The display's window side under GDI (Windows build only).
if(WIN32)
  tess_add_test(render_win_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_win_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
    LIBS tess_render_win tess_client tess_render tess_commands tess_world tess_resources tess_tcl tess_support
         tess_os gdi32 user32)
endif()
