# Script-thread commands and waits, and the script host.
target_sources(tess_script PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/waits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host.cpp
)
