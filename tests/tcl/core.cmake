# Evaluator, parser and command-table tests. The evaluator's run in script
# threads (the fixture suspends and resumes them); deletion needs the
# interpreter alone.
tess_add_test(tcl_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp ${CMAKE_CURRENT_LIST_DIR}/core_fixture.cpp
  LIBS tess_script)
tess_add_test(tcl_core_delete_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_delete_test.cpp
  LIBS tess_tcl)
