# Talking in the demo world with TESS32.EXE under wine (Windows build only);
# it shares the prefix's tess32.ini with the other whole-program tests.
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  tess_add_script_test(tess32_chat COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/chat_e2e.py)
  set_tests_properties(tess32_chat PROPERTIES RUN_SERIAL TRUE)
endif()
