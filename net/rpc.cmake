# The resource server's TCP connection and RPC client.
tess_library(tess_net SOURCES tcpconn.cpp rpc.cpp LIBS tess_support tess_os)
