# The Windows program, cross-compiled with MinGW-w64 (cmake/toolchain-mingw-*.cmake):
# no Qt (the native front end in win32/ stands in for qt/ and app/), no benchmarks,
# no fuzzing. GoogleTest is built from the sources Debian ships in /usr/src/googletest,
# and the tests run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
set(VELMORA_WITH_QT OFF CACHE BOOL "Build the Qt 6 front end (qt/, app/)" FORCE)
set(VELMORA_WITH_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
set(VELMORA_WITH_FUZZ OFF CACHE BOOL "Build the libFuzzer targets (needs clang)" FORCE)

# Windows headers: no min/max macros, and the Windows 7 API level (the comm API is
# far older; the front end uses nothing newer).
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

# Build-time tools run on the build machine, not under Wine: they are compiled with
# the host's compiler (velmora_host_tool).
find_program(VELMORA_HOST_CXX NAMES c++ g++ REQUIRED)
function(velmora_host_tool name source)
  set(output ${CMAKE_BINARY_DIR}/host/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${VELMORA_HOST_CXX} -std=c++20 -O1 -o ${output} ${source}
    DEPENDS ${source}
    COMMENT "Building the host tool ${name}"
    VERBATIM)
  add_custom_target(${name}_host DEPENDS ${output})
  set(${name}_HOST_EXE ${output} PARENT_SCOPE)
endfunction()

if(VELMORA_WITH_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock)
    target_compile_options(${lib} PRIVATE -w)
  endforeach()
endif()

# Test programs (and anything else CTest starts) run under Wine in the prefix the
# scripts make (scripts/wine-run).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run)
endif()
