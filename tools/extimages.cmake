# The demo world's external images and arrival sound, and the resource-server
# stand-in serving them (Python, natively).
if(NOT WIN32)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_FOUND)
    tess_add_script_test(demoworld_extimages
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/demoworld/test_extimages.py)
  endif()
endif()
