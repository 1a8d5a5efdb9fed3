# Region notices.
target_sources(tess_world PRIVATE ${CMAKE_CURRENT_LIST_DIR}/region.cpp)
