# Find over a full scrollback (Google Benchmark): plain text, case-insensitive, regex.
find_package(benchmark QUIET)
if(benchmark_FOUND AND NOT TARGET bench_find)
  add_executable(bench_find ${CMAKE_CURRENT_LIST_DIR}/find.cpp)
  target_link_libraries(bench_find PRIVATE velmora_terminal benchmark::benchmark)
elseif(NOT benchmark_FOUND)
  message(STATUS "Google Benchmark not found: bench_find is not built")
endif()
