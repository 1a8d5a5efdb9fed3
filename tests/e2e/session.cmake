# The session end to end: TESS32.EXE under wine against the stand-in world
# server and the demo world.
if(WIN32)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_FOUND)
    tess_add_script_test(e2e_session COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/session_e2e.py)
    # One client per world, and the prefix's tess32.ini is shared: alone.
    set_tests_properties(e2e_session PROPERTIES RUN_SERIAL TRUE)
  endif()
endif()
