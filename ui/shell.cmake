# The Windows shell: program start and pumps, the main window, the view and
# buttons, the small dialogs, the fatal path, the bridge, object menus and
# the dynamic dialogs. Windows only.
if(WIN32)
  tess_library(tess_ui_win
    SOURCES winmain.cpp mainwnd.cpp view.cpp dialogs.cpp fatal.cpp bridge_win.cpp objmenu.cpp
            dyndlg_win.cpp squelch.cpp pending.cpp
    LIBS tess_client tess_client_win tess_ui tess_commands tess_world tess_script tess_resources tess_support tess_os qdclock
         comctl32 comdlg32 gdi32 user32 winmm ws2_32)
endif()
