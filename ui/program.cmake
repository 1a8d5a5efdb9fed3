# TESS32.EXE: the client program, made from the shell and the core.
if(WIN32)
  enable_language(RC)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)

  # The button strips, the icon and the cursors are drawn at build time.
  set(tess32_art
    ${CMAKE_CURRENT_BINARY_DIR}/localbuttons.bmp ${CMAKE_CURRENT_BINARY_DIR}/toolbuttons.bmp
    ${CMAKE_CURRENT_BINARY_DIR}/program.ico ${CMAKE_CURRENT_BINARY_DIR}/request.cur
    ${CMAKE_CURRENT_BINARY_DIR}/region.cur ${CMAKE_CURRENT_BINARY_DIR}/blocked.cur)
  add_custom_command(OUTPUT ${tess32_art}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_art.py ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_art.py
    COMMENT "Drawing the TESS32 images")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tess32.rc PROPERTIES OBJECT_DEPENDS "${tess32_art}")

  add_executable(tess32 WIN32 ${CMAKE_CURRENT_LIST_DIR}/tess32.rc ${tess32_art})
  set_target_properties(tess32 PROPERTIES OUTPUT_NAME TESS32 SUFFIX ".EXE")
  target_include_directories(tess32 PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  # The shell's objects are linked whole: the program's entry and the
  # window procedures live in them, and a stand-in of ui/pending.cpp that
  # meets its part's own definition fails the link instead of hiding it.
  target_link_libraries(tess32 PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tess_ui_win>")
  # The network, renderer and link libraries join when their folders make
  # them; the test runs once every folder is read.
  function(tess32_link_optional)
    foreach(lib tess_net_win tess_net tess_render_win tess_render tess_links_win tess_links)
      if(TARGET ${lib})
        target_link_libraries(tess32 PRIVATE ${lib})
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tess32_link_optional)
  target_link_libraries(tess32 PRIVATE tess_client tess_ui tess_commands tess_world tess_script tess_resources tess_support
                        tess_os qdclock ws2_32 winmm comctl32 comdlg32 gdi32 user32)
  # qdclock.dll and CRASHNOTE.EXE sit beside the program.
  add_custom_command(TARGET tess32 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:qdclock> $<TARGET_FILE_DIR:tess32>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:crashnote> $<TARGET_FILE_DIR:tess32>)
endif()
