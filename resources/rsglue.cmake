# The image fetcher and the store glue (region refresh, graphics entries),
# wired to the resource-server client and the image type handlers.
tess_library(tess_rsglue SOURCES rsglue.cpp rsfetch.cpp rswire.cpp LIBS tess_rstore tess_net tess_world tess_resources)
