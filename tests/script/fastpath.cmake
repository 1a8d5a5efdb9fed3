# Loops and bracketed commands run on the interpreter's short paths, through
# the host and its threads: every outcome must be what the first (parsed)
# run gives.
tess_add_test(script_fastpath_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fastpath_test.cpp
  LIBS tess_script tess_support tess_os)
