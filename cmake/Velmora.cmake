# Shared helpers for the project's CMakeLists files.

# velmora_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [QT])
# One GoogleTest executable; every TEST in it becomes a CTest test.
function(velmora_add_test)
  cmake_parse_arguments(T "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # One value per property: a list in ENVIRONMENT would be split into separate
  # arguments on its way through test discovery.
  set(props TIMEOUT 120 ENVIRONMENT "VELMORA_TEST=1")
  if(T_QT)
    list(APPEND props ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  endif()
  if(WIN32)
    target_compile_options(${T_NAME} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/win32/PosixCompat.h)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under Wine every start of a program costs a good part of a second: one CTest
    # test per executable instead of one per TEST.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    # The tests share the Wine prefix's COM port links: one at a time.
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 300 ENVIRONMENT "VELMORA_TEST=1"
                         RESOURCE_LOCK wine_dosdevices)
  else()
    gtest_discover_tests(${T_NAME}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${props})
  endif()
endfunction()

# Resources embedded into every program: each entry is NAME=FILE (FILE may be a
# build output; list its producing target in VELMORA_RESOURCE_DEPENDS).
set_property(GLOBAL PROPERTY VELMORA_RESOURCES "")
set_property(GLOBAL PROPERTY VELMORA_RESOURCE_DEPENDS "")
function(velmora_add_resource name file)
  set_property(GLOBAL APPEND PROPERTY VELMORA_RESOURCES "${name}=${file}")
  set_property(GLOBAL APPEND PROPERTY VELMORA_RESOURCE_DEPENDS "${file}")
endfunction()
