# The script debugger, driven through the script host's console hooks.
tess_add_test(script_debugger_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugger_test.cpp
  LIBS tess_script)
