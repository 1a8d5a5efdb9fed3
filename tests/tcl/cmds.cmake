# Built-in commands I to L and the string, pattern and loop commands, in the
# interpreter alone (after, exit, gets and puts are tested with the script
# threads they run in: tests/script/after.cmake).
tess_add_test(tcl_cmds_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cmds_test.cpp
  LIBS tess_tcl tess_support tess_os)
