# The AIFF reader and the sound ring over a fake wave output.
tess_add_test(sound_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_test.cpp
  LIBS tess_render tess_support)
if(WIN32)
  # The waveOut back end and its hidden window under wine, with or without
  # an audio device.
  tess_add_test(sound_win_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_win_test.cpp
    LIBS tess_render_win tess_render tess_support)
endif()
