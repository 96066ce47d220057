# The capture's cost with timestamps beside the raw capture (Google Benchmark).
find_package(benchmark QUIET)
if(benchmark_FOUND AND NOT TARGET bench_capture)
  add_executable(bench_capture ${CMAKE_CURRENT_LIST_DIR}/capture.cpp)
  target_link_libraries(bench_capture PRIVATE velmora_frontend benchmark::benchmark)
elseif(NOT benchmark_FOUND)
  message(STATUS "Google Benchmark not found: bench_capture is not built")
endif()
