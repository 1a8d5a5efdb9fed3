# Script threads: continuations, sleepers and the scheduler.
target_sources(tess_script PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
)
