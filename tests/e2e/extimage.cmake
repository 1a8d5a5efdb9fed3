# The external images in the running client (under wine): fetched, stored,
# drawn, and served from the store on the next start.
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  tess_add_script_test(e2e_extimage
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/extimage_e2e.py)
  set_tests_properties(e2e_extimage PROPERTIES RUN_SERIAL TRUE)
endif()
