# Expressions, control commands, procedures, suspension and the waits.
tess_add_test(tcl_expr_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/expr_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/expr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/suspend_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/waits_test.cpp
  LIBS tess_script tess_support tess_os)
