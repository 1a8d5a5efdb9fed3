# The support library's hot paths and the idle pass.
add_executable(support_bench
  ${CMAKE_CURRENT_LIST_DIR}/support_bench.cpp
  ${CMAKE_SOURCE_DIR}/world/message.cpp
  ${CMAKE_SOURCE_DIR}/world/msgqueue.cpp)
target_link_libraries(support_bench PRIVATE tess_support benchmark::benchmark)
