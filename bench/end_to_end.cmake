# The receive road end to end: pty -> com port -> dispatcher -> terminal control ->
# emulator -> canvas. The headless program always; the Qt one (offscreen QPainter)
# when the Qt front end is built.
if(NOT TARGET bench_end_to_end)
  add_library(bench_end_to_end_road STATIC ${CMAKE_CURRENT_LIST_DIR}/end_to_end.cpp)
  target_include_directories(bench_end_to_end_road PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_end_to_end_road PUBLIC velmora_vt100 velmora_terminal velmora_comm
                                                     util)
  add_executable(bench_end_to_end ${CMAKE_CURRENT_LIST_DIR}/end_to_end_headless.cpp)
  target_link_libraries(bench_end_to_end PRIVATE bench_end_to_end_road velmora_frontend)
  if(TARGET velmora_qt)
    add_executable(bench_end_to_end_qt ${CMAKE_CURRENT_LIST_DIR}/end_to_end_qt.cpp)
    target_link_libraries(bench_end_to_end_qt PRIVATE bench_end_to_end_road velmora_qt)
  endif()
endif()
