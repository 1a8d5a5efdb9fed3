# The session's Win32 side: progress dialogs and the signed upgrade start.
if(WIN32)
  tess_library(tess_ui_win
    SOURCES progress_win.cpp upgrade_win.cpp avatar_win.cpp settings_win.cpp session_shell_win.cpp
    LIBS tess_ui tess_rsglue wintrust)
endif()
