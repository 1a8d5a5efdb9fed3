# windriver (drives and reads another program's windows) and argrec (a
# recorder that stands in for programs the client starts). Windows only.
if(WIN32)
  add_executable(windriver ${CMAKE_CURRENT_LIST_DIR}/windriver/windriver.cpp)
  target_link_libraries(windriver PRIVATE user32 shell32)
  add_executable(argrec WIN32 ${CMAKE_CURRENT_LIST_DIR}/windriver/argrec.cpp)
  target_link_libraries(argrec PRIVATE shell32)
endif()
