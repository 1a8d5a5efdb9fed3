# The interpreter's centre: the interpreter record and evaluation, the
# parser, asynchronous handlers and the table of built-in commands.
target_sources(tess_tcl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tclBasic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclKept.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclParse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclAsync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclCmdTable.cpp
)
target_link_libraries(tess_tcl PUBLIC tess_support tess_os)
# Resumption: saved levels, their release, refused waits, upward hooks.
target_sources(tess_tcl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tclResume.cpp
)
