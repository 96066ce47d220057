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
# localtime_r and gmtime_r, as on Linux.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)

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

# Test programs run under Wine in the prefix the scripts make (scripts/wine-run),
# with the far ends of their virtual serial ports served from the Linux side
# (tests/support/wine/wine-ports.py).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      python3 ${PROJECT_SOURCE_DIR}/tests/support/wine/wine-ports.py
      ${PROJECT_SOURCE_DIR}/scripts/wine-run)
endif()

# The program's resources as real Windows resources, compiled by windres into every
# executable (so Velmora.exe needs nothing beside it): each resource registered with
# velmora_add_resource as RCDATA under its name, the version block of
# resources/VersionInfo.txt as the VERSIONINFO resource, and the main icon. An
# INTERFACE library hands the .rc to each executable that links the platform: a
# resource object inside a static library would be dropped by the linker.
function(velmora_windows_resources)
  get_property(entries GLOBAL PROPERTY VELMORA_RESOURCES)
  get_property(deps GLOBAL PROPERTY VELMORA_RESOURCE_DEPENDS)
  set(dir ${CMAKE_BINARY_DIR}/generated)
  set(icon ${dir}/velmora.ico)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND python3 ${PROJECT_SOURCE_DIR}/win32/make-icon.py ${icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/win32/make-icon.py
    COMMENT "Drawing the program's icon"
    VERBATIM)
  # The manifest (resource type 24, id 1) declares the program DPI-aware.
  set(rc "#include <winver.h>\n\n1 ICON \"${icon}\"\n\n1 24 \"${PROJECT_SOURCE_DIR}/win32/Velmora.manifest\"\n\n")
  foreach(entry ${entries})
    string(REGEX REPLACE "=.*$" "" name "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    if(name STREQUAL "VERSIONINFO")
      # Also as RCDATA, where the program reads its version block as on Linux. The
      # name is quoted (unquoted it is the keyword of the version resource), and
      # comes first: windres joins a quoted name to a file name on the line before.
      set(version_text ${file})
      string(REPLACE "#include <winver.h>\n\n"
             "#include <winver.h>\n\n\"${name}\" RCDATA \"${file}\"\n" rc "${rc}")
    else()
      string(APPEND rc "${name} RCDATA \"${file}\"\n")
    endif()
  endforeach()
  string(REPLACE "." "," version_commas "${PROJECT_VERSION}")
  string(APPEND rc "\nVS_VERSION_INFO VERSIONINFO\n"
    "FILEVERSION ${version_commas}\nPRODUCTVERSION ${version_commas}\n"
    "FILEOS VOS_NT_WINDOWS32\nFILETYPE VFT_APP\nBEGIN\n"
    "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904E4\"\n    BEGIN\n")
  if(version_text)
    file(STRINGS ${version_text} lines REGEX "^[A-Za-z]+=")
    foreach(line ${lines})
      string(REGEX REPLACE "=.*$" "" key "${line}")
      string(REGEX REPLACE "^[^=]*=" "" value "${line}")
      if(key STREQUAL "OriginalFilename")
        set(value "Velmora.exe")
      endif()
      string(REPLACE "\"" "\"\"" value "${value}")
      string(APPEND rc "      VALUE \"${key}\", \"${value}\"\n")
    endforeach()
  endif()
  string(APPEND rc "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n"
    "    VALUE \"Translation\", 0x409, 1252\n  END\nEND\n")
  file(WRITE ${dir}/velmora.rc.in "${rc}")
  configure_file(${dir}/velmora.rc.in ${dir}/velmora.rc COPYONLY)
  add_custom_target(velmora_resource_files DEPENDS ${icon})
  foreach(dep ${deps})
    if(TARGET ${dep})
      add_dependencies(velmora_resource_files ${dep})
    endif()
  endforeach()
  add_library(velmora_resources INTERFACE)
  target_sources(velmora_resources INTERFACE
                 $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${dir}/velmora.rc>)
  add_dependencies(velmora_resources velmora_resource_files)
endfunction()
