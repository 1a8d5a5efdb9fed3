# Struct descriptors: the definition compiler, the field codec and message
# packing.
target_sources(tess_world PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cutesi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/structcodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/structmsg.cpp)
target_link_libraries(tess_world PUBLIC tess_support)
