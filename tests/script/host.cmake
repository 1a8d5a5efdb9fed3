# Script files run through scriptsh: each cases/NAME.tcl against NAME.out.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND AND TARGET scriptsh)
  set(tess_script_runner "")
  if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(tess_script_runner ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  tess_add_script_test(script_cases
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_cases.py ${CMAKE_CURRENT_LIST_DIR}/cases
            ${tess_script_runner} $<TARGET_FILE:scriptsh>)
endif()
