# The display back end's window side (GDI).
if(WIN32)
  tess_library(tess_render_win SOURCES display_win.cpp LIBS tess_render gdi32 user32)
endif()
