# The demo world served by the world-server stand-in (data and a scenario,
# Python); its record checks run natively.
if(NOT WIN32)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_FOUND)
    tess_add_script_test(demoworld_records
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/demoworld/test_demoworld.py)
  endif()
endif()
