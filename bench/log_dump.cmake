# Dumping a full dispatch log: the caller's wait against the writer thread's work.
if(NOT TARGET bench_log_dump)
  add_executable(bench_log_dump ${CMAKE_CURRENT_LIST_DIR}/log_dump.cpp)
  target_link_libraries(bench_log_dump PRIVATE velmora_comm)
endif()
