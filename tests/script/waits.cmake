# The waits and the thread commands through the script host, and threads
# killed where they sleep.
tess_add_test(script_waits_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/waits_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/suspend_kill_test.cpp
  LIBS tess_script tess_support tess_os)
