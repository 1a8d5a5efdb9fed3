# A one-shot driver of the evaluator's hot cases, for callgrind counts.
add_executable(tclprofile ${CMAKE_CURRENT_LIST_DIR}/tclprofile.cpp)
target_link_libraries(tclprofile PRIVATE tess_script)
