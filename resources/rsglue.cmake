# The image fetcher and the store glue (region refresh, graphics entries).
tess_library(tess_rsglue SOURCES rsglue.cpp rsfetch.cpp LIBS tess_rstore tess_world)
