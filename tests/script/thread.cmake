# Script threads: suspension, resumption, refusal, kills and the scheduler.
tess_add_test(script_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_test.cpp ${CMAKE_CURRENT_LIST_DIR}/thread_fixture.cpp
          ${CMAKE_SOURCE_DIR}/tests/tcl/core_fixture.cpp
  LIBS tess_script)
