tess_add_test(cutesi_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cutesi_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/structcodec_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/structmsg_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/structdict_test.cpp
  LIBS tess_world tess_script tess_support)
