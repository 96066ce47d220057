# File transfer against lrzsz: 1 MiB by ZMODEM and YMODEM over ptys, full speed and
# paced to 115200 baud. Linux only (ptys, fork, lrzsz).
if(NOT TARGET bench_transfer AND NOT WIN32)
  add_executable(bench_transfer ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp)
  target_link_libraries(bench_transfer PRIVATE velmora_transfer velmora_test_support util)
endif()
