# The composition root's Windows step, for the Windows program only. It
# calls into the shell (tess_ui_win), which the program links whole and
# which lists this library in turn.
if(WIN32)
  tess_library(tess_client_win SOURCES compose_win.cpp LIBS tess_client tess_net_win)
endif()
