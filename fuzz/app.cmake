# The version block reader, a resource parser of the program. The fuzz build has no Qt, so
# the program's folder is not built: the reader's own source is compiled in (it needs only
# the platform layer).
velmora_add_fuzzer(version_info ${CMAKE_CURRENT_SOURCE_DIR}/version_info_fuzz.cpp velmora_platform)
target_sources(version_info_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/app/VersionInfo.cpp)
