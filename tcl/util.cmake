# The interpreter's utility layer: hash tables, number parsing, lists,
# results, dynamic strings, regular expressions, variables and links.
target_sources(tess_tcl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/regexp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclHash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclGet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclVar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclLink.cpp
)
