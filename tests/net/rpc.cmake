# The resource-server RPC client against the stand-in resource server.
if(NOT WIN32)
  tess_add_test(net_rpc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_test.cpp ${CMAKE_CURRENT_LIST_DIR}/standin.cpp
                LIBS tess_net tess_support tess_os)
endif()
