# The dynamic dialog builder's template, registry and helpers.
tess_add_test(ui_dyndlg_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dyndlg_core_test.cpp ${CMAKE_CURRENT_LIST_DIR}/bridge_fake.cpp
  LIBS tess_ui)
