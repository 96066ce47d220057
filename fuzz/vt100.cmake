# The VT100 parser on arbitrary received bytes, and the keyboard and character-set maps on
# arbitrary resource bytes. By hand, with the grammar dictionary:
#   build-fuzz/fuzz/vt100_parser_fuzz -dict=fuzz/vt100_parser.dict fuzz/corpus/vt100_parser_fuzz
if(TARGET velmora_vt100)
  velmora_add_fuzzer(vt100_parser vt100_parser_fuzz.cpp velmora_vt100)
  velmora_add_fuzzer(vt100_tables vt100_tables_fuzz.cpp velmora_vt100)
endif()
