# Message records, message queues and the idle pass. The sources are built
# into the test itself so that it does not depend on the rest of the
# session library.
tess_add_test(message_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/message_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/msgqueue_test.cpp
    ${CMAKE_SOURCE_DIR}/world/message.cpp
    ${CMAKE_SOURCE_DIR}/world/msgqueue.cpp
  LIBS tess_support)
