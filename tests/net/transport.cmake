# The world-server transport against the stand-in world server.
if(NOT WIN32)
  tess_add_test(net_transport_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/standin.cpp LIBS tess_net tess_world tess_support tess_os)
endif()
