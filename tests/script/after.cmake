# after, exit, gets and puts, with the script threads and host they use.
tess_add_test(script_after_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/after_test.cpp
  LIBS tess_script tess_support tess_os)
