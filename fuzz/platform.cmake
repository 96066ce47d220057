# The RFC 2217 session on arbitrary bytes from a server. By hand, with its dictionary:
#   build-fuzz/fuzz/rfc2217_session_fuzz -dict=fuzz/rfc2217_session.dict fuzz/corpus/rfc2217_session_fuzz
if(TARGET velmora_platform)
  velmora_add_fuzzer(rfc2217_session rfc2217_session_fuzz.cpp velmora_platform)
endif()
