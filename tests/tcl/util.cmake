# The interpreter's utility layer: regular expressions, hash tables, number
# parsing, lists, results, dynamic strings, variables and linked variables.
tess_add_test(tcl_util_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/util_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/util_regexp_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/util_hash_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/util_list_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/util_var_test.cpp
  LIBS tess_tcl tess_support tess_os)
