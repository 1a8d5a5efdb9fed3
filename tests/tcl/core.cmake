# Evaluator, parser and command-table tests, and the deletion of the main
# interpreter, in the interpreter alone.
tess_add_test(tcl_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp ${CMAKE_CURRENT_LIST_DIR}/core_fixture.cpp
  LIBS tess_tcl tess_support tess_os)
tess_add_test(tcl_core_delete_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_delete_test.cpp
  LIBS tess_tcl)
