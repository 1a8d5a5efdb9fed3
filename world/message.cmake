# Message records, message queues and the idle pass.
target_sources(tess_world PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgqueue.cpp
)
target_link_libraries(tess_world PUBLIC tess_support)
