# The session's side of the external image stores.
tess_library(tess_ui SOURCES rsession.cpp LIBS tess_rsglue)
