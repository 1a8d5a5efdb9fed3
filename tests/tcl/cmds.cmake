# Built-in commands I to L, string/pattern/loop commands, after, and the
# process commands.
tess_add_test(tcl_cmds_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cmds_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cmds_after_test.cpp
  LIBS tess_script tess_support tess_os)
