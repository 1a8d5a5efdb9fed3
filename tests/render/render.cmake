# The renderer's portable parts: image resources, blitters and codec,
# object graphics, chores, the frame cycle, views and the display tables.
tess_add_test(render_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp ${CMAKE_CURRENT_LIST_DIR}/blit_test.cpp
  LIBS tess_render tess_resources tess_support tess_os)
