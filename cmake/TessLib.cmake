# tess_library(NAME SOURCES src... [LIBS lib...])
#
# Adds a group of sources to the static library NAME, creating it on first
# use, so that several fragment files of one folder (ui/chat.cmake,
# ui/session.cmake, ...) each add their own group without editing a shared
# list. Relative source paths are taken from the calling fragment's folder.
function(tess_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET ${name})
    add_library(${name} STATIC)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  endif()
  set(srcs "")
  foreach(src IN LISTS L_SOURCES)
    if(IS_ABSOLUTE ${src})
      list(APPEND srcs ${src})
    else()
      list(APPEND srcs ${CMAKE_CURRENT_LIST_DIR}/${src})
    endif()
  endforeach()
  target_sources(${name} PRIVATE ${srcs})
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# tess_include_fragments(): includes every *.cmake file beside the calling
# CMakeLists.txt, in name order.
macro(tess_include_fragments)
  file(GLOB _tess_frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _tess_frags)
  foreach(_tess_frag IN LISTS _tess_frags)
    include(${_tess_frag})
  endforeach()
endmacro()
