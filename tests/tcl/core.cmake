# Evaluator, parser and command-table tests.
tess_add_test(tcl_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp ${CMAKE_CURRENT_LIST_DIR}/core_fixture.cpp
  LIBS tess_script)
tess_add_test(tcl_core_delete_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_delete_test.cpp
  LIBS tess_script)
