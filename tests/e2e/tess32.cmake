# Whole-program tests of TESS32.EXE under wine (Windows build only). They
# share the prefix's tess32.ini and so run one at a time.
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(part shell idle world)
    tess_add_script_test(tess32_${part}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tess32_e2e.py ${part})
    set_tests_properties(tess32_${part} PROPERTIES RUN_SERIAL TRUE)
  endforeach()
endif()
