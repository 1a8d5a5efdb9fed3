# The shell's portable decisions (layout, keys, idle watch, block state,
# preferences, menu labels, function keys).
tess_add_test(ui_shell_logic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_logic_test.cpp ${CMAKE_CURRENT_LIST_DIR}/bridge_fake.cpp
  LIBS tess_ui)
