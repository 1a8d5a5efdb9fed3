# The chat line, chat pane, chat log and connection clock: portable rules in
# tess_ui, the windows, dialogs and boxes in tess_ui_win.
tess_library(tess_ui
  SOURCES chattext.cpp chatline.cpp chatpane.cpp chatlog.cpp
  LIBS tess_commands tess_world tess_resources tess_script tess_support tess_os)
if(WIN32)
  tess_library(tess_chat_win
    SOURCES chat_win.cpp chatpane_win.cpp pagedlg_win.cpp
    LIBS tess_ui comctl32 comdlg32 gdi32 user32)
  # The wiring into the main window belongs to the shell's library.
  tess_library(tess_ui_win SOURCES chat_shell_win.cpp LIBS tess_chat_win tess_render)
endif()
