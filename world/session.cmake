# Session notices, client start-up, world start, keep-alive and shutdown.
target_sources(tess_world PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client.cpp)
target_link_libraries(tess_world PUBLIC tess_resources tess_script tess_support)
