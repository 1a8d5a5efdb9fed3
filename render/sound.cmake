# Sound: the AIFF reader and the sound ring (portable); the waveOut back end
# and the hidden "AutoMix" window (Windows).
tess_library(tess_render SOURCES sound.cpp sound_res.cpp LIBS tess_resources tess_support)
if(WIN32)
  tess_library(tess_render_win SOURCES sound_win.cpp LIBS tess_render winmm)
endif()
