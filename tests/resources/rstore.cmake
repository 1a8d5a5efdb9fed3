# The external image store over a temporary wsres directory.
tess_add_test(rstore_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rstore_test.cpp
  LIBS tess_rstore tess_support)
