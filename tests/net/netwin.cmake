# The WinSock layer and connection dialog under wine (one CTest test).
if(WIN32)
  add_executable(net_win_test ${CMAKE_CURRENT_LIST_DIR}/netwin_test.cpp)
  target_link_libraries(net_win_test PRIVATE tess_net_win tess_net tess_world tess_support tess_os
                        GTest::gtest_main GTest::gtest)
  tess_add_script_test(net_win_test COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_netwin_test.sh
                       $<TARGET_FILE:net_win_test>)
endif()
