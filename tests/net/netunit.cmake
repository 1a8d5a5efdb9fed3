# Transport, socket layer and RPC wire helpers over fake sockets (both builds).
tess_add_test(net_unit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/netunit_test.cpp
              LIBS tess_net tess_world tess_support tess_os)
