# Talking in the demo world with TESS32.EXE under wine (Windows build only);
# it shares the prefix's tess32.ini with the other whole-program tests.
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # The probe that reads the client's menu bar from inside it (a message
  # hook in chat_menuhook.dll) and window styles.
  add_library(chat_menuhook SHARED ${CMAKE_CURRENT_LIST_DIR}/chat_menuhook.cpp)
  set_target_properties(chat_menuhook PROPERTIES PREFIX "")
  target_link_libraries(chat_menuhook PRIVATE user32)
  add_executable(chat_menuprobe ${CMAKE_CURRENT_LIST_DIR}/chat_menuprobe.cpp)
  target_link_libraries(chat_menuprobe PRIVATE user32 shell32)
  tess_add_script_test(tess32_chat COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/chat_e2e.py)
  set_tests_properties(tess32_chat PROPERTIES RUN_SERIAL TRUE)
endif()
