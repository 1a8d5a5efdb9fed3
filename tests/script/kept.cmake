# Scripts run again from their kept parsed form, through the host and its
# threads: every outcome must be what parsing the text each time gives.
tess_add_test(script_kept_body_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kept_body_test.cpp
  LIBS tess_script tess_support tess_os)
