# The script debugger (the debug command and its stepping trace).
target_sources(tess_script PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/debugger.cpp
)
