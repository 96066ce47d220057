# How long a flight recording holds the window's thread, during a 1 MB/s stream.
if(NOT TARGET bench_flight_hold)
  add_executable(bench_flight_hold ${CMAKE_CURRENT_LIST_DIR}/flight_hold.cpp)
  target_include_directories(bench_flight_hold PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_flight_hold PRIVATE velmora_frontend)
endif()
