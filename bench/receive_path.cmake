# The receive-path benchmark: pty -> dispatcher -> handler against a plain read loop.
if(NOT TARGET bench_receive_path)
  add_executable(bench_receive_path ${CMAKE_CURRENT_LIST_DIR}/receive_path.cpp)
  target_link_libraries(bench_receive_path PRIVATE velmora_comm util)
endif()
