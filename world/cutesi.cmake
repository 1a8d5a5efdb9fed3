# Struct descriptors: the definition compiler, the field codec, message
# packing and the struct dictionary with its script commands.
target_sources(tess_world PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cutesi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/structcodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/structmsg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/structdict.cpp)
target_link_libraries(tess_world PUBLIC tess_support tess_script)
