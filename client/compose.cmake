# Wiring of every hook table in order.
tess_library(tess_client SOURCES compose.cpp objcmds_render.cpp LIBS tess_ui tess_commands tess_rsglue tess_net tess_render tess_world tess_resources tess_support)
