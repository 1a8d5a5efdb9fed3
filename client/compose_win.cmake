# The composition root's Windows step, for the Windows program only. It
# calls into the shell (tess_ui_win), which the program links whole and
# which lists this library in turn. The network's Win32 side is linked only:
# its dialog template comes to the program once, through the program's own
# link of tess_net_win.
if(WIN32)
  tess_library(tess_client_win SOURCES compose_win.cpp LIBS tess_client "$<LINK_ONLY:tess_net_win>")
endif()
