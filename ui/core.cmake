# The portable user-interface code: layout geometry, key pre-translation,
# the idle watch, the block state, preferences, function keys and menu
# labels. Tested natively.
tess_library(tess_ui
  SOURCES layout.cpp keys.cpp idlewatch.cpp block.cpp prefs.cpp objmenu_label.cpp uistate.cpp dyndlg_core.cpp
  LIBS tess_world tess_script tess_support tess_os)
