# tess_add_test(NAME SOURCES src... [LIBS lib...] [DATA_DIR dir])
#
# Builds one GoogleTest program. Natively every test case becomes a CTest test;
# in the Windows build the whole program is one CTest test run under wine,
# because each wine process start costs about a second.
include(GoogleTest)

function(tess_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(WIN32 OR NOT TESS_DISCOVER_TESTS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "TESS_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESS_BINARY_DIR=${CMAKE_BINARY_DIR}"
      TIMEOUT 600)
    if(WIN32)
      # Under wine every program shares the prefix's C:\windows\tess32.ini.
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK tess32_ini)
    endif()
    if(T_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "TESS_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESS_BINARY_DIR=${CMAKE_BINARY_DIR}"
                 TIMEOUT 300)
  endif()
endfunction()

# tess_add_script_test(NAME COMMAND cmd args...): a plain program or script
# run as one CTest test (whole-program tests, script-file tables).
function(tess_add_script_test name)
  cmake_parse_arguments(T "" "" "COMMAND;LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TESS_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESS_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 900)
  if(WIN32)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK tess32_ini)
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
