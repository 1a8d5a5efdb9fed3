# Expressions, control commands, procedures and suspension, in the
# interpreter alone (the fixture's own hooks stand in for the script
# threads; the waits are tested with them: tests/script/waits.cmake).
tess_add_test(tcl_expr_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/expr_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/core_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/expr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/suspend_test.cpp
  LIBS tess_tcl tess_support tess_os)
