# The region on screen under wine: a screenshot of the view against the
# frame the native renderer draws from the demo world's resources (Windows
# build only; the native tree's render_scene_test writes that frame).
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  tess_add_script_test(render_shot COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/render_shot.py)
  set_tests_properties(render_shot PROPERTIES RUN_SERIAL TRUE)
endif()
