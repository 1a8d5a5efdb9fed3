# World-server transport and the portable socket layer under it.
tess_library(tess_net SOURCES transport.cpp socklayer.cpp LIBS tess_world tess_support tess_os)
