# Expressions, control commands A to H, procedures and uplevel.
target_sources(tess_tcl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tclExpr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclCmdAH.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tclProc.cpp
)
