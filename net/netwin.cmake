# The Win32 side of the network layer: connection dialog, boxes, templates.
# The dialog templates are an interface source, compiled into every program
# that links tess_net_win.
if(WIN32)
  enable_language(RC)
  tess_library(tess_net_win SOURCES netwin.cpp LIBS tess_net tess_os)
  target_sources(tess_net_win INTERFACE ${CMAKE_CURRENT_LIST_DIR}/netdlg.rc)
endif()
