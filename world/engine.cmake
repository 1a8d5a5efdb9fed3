# World objects, the region list, the class table, script handles and
# message dispatch.
target_sources(tess_world PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics.cpp)
target_link_libraries(tess_world PUBLIC tess_resources tess_script)
