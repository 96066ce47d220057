# The sending tools' costs on the receive path (Google Benchmark): the ZMODEM start
# watch every received byte passes, and the send bar's composing of a line.
find_package(benchmark QUIET)
if(benchmark_FOUND AND NOT TARGET bench_sending)
  add_executable(bench_sending ${CMAKE_CURRENT_LIST_DIR}/sending.cpp)
  target_link_libraries(bench_sending PRIVATE velmora_transfer benchmark::benchmark)
elseif(NOT benchmark_FOUND)
  message(STATUS "Google Benchmark not found: bench_sending is not built")
endif()
