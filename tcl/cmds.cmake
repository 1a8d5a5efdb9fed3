# Built-in commands: if, incr, info, join and the list commands; string,
# pattern and loop commands and after; exit, gets, puts and error names.
target_sources(tess_tcl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tclCmdIL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclCmdMZ.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclUnixAZ.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclUnixStr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclUnixUtil.cpp
)
