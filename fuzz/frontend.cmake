# The version block reader, a resource parser of the program. It needs only the
# platform layer, so its own source is compiled in rather than all of frontend/.
velmora_add_fuzzer(version_info ${CMAKE_CURRENT_SOURCE_DIR}/version_info_fuzz.cpp velmora_platform)
target_sources(version_info_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/frontend/VersionInfo.cpp)
