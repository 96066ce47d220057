# Remote ports and the owner's message loop: the longest hold during connects and line
# changes, and the bytes delivered from hostile servers. Linux only (ser2net, fork).
if(NOT TARGET bench_remote_hold AND NOT WIN32)
  add_executable(bench_remote_hold ${CMAKE_CURRENT_LIST_DIR}/remote_hold.cpp)
  target_link_libraries(bench_remote_hold PRIVATE velmora_comm velmora_test_support)
endif()
