# The external image store: its files, records and the fetched-image buffer.
tess_library(tess_rstore SOURCES rfile.cpp rstore.cpp LIBS tess_support)
