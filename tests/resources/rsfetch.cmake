# The image fetcher over the real resource-server client against the
# stand-in resource server (natively).
if(NOT WIN32)
  tess_add_test(rsfetch_ressrv_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rsfetch_ressrv_test.cpp ${CMAKE_SOURCE_DIR}/tests/net/standin.cpp
    LIBS tess_rsglue tess_rstore tess_net tess_world tess_resources tess_support tess_os)
endif()
