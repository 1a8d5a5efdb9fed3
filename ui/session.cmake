# The session: launch file, session start and login step, outgoing
# requests, progress and upgrade writer, avatar choice (portable).
tess_library(tess_ui
  SOURCES launch.cpp session.cpp requests.cpp progress.cpp avatar.cpp settings.cpp dialogcmd.cpp
  LIBS tess_commands tess_world tess_resources tess_script tess_support tess_os)
