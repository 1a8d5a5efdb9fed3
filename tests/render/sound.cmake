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
# Sound resources from the resource store.
tess_add_test(sound_res_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_res_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/engine_fixture.cpp
  LIBS tess_client tess_render tess_commands tess_world tess_resources tess_tcl tess_support tess_os)
target_include_directories(sound_res_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
