# The portable renderer: pixel maps and blitters, the compressed cel codec,
# object graphics, chores, the frame cycle, view slots and the portable half
# of the display back end.
tess_library(tess_render
  SOURCES pixmap.cpp codec.cpp objgfx.cpp chore.cpp frame.cpp view.cpp display.cpp install.cpp
  LIBS tess_rsglue tess_rstore tess_commands tess_world tess_resources tess_support)
