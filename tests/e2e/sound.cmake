# The sound player's hidden window in the running client (under wine).
if(WIN32)
  tess_add_script_test(e2e_sound COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/sound_e2e.sh ${CMAKE_BINARY_DIR})
  # One client per world: it runs alone.
  set_tests_properties(e2e_sound PROPERTIES RUN_SERIAL TRUE)
endif()
