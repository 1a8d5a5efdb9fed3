# The PATCHRUN.EXE recorder, for the upgrade tests (Windows only).
if(WIN32)
  add_executable(patchrun_recorder WIN32 ${CMAKE_CURRENT_LIST_DIR}/patchrun/patchrun.cpp)
  target_link_options(patchrun_recorder PRIVATE -municode)
endif()
