# The emulators on arbitrary bytes and commands, and the settings file reader.
velmora_add_fuzzer(settings_text settings_text_fuzz.cpp velmora_platform)
if(TARGET velmora_terminal)
  velmora_add_fuzzer(tty_emulator tty_emulator_fuzz.cpp velmora_terminal)
endif()
if(TARGET velmora_vt100)
  velmora_add_fuzzer(vt100_emulator vt100_emulator_fuzz.cpp velmora_vt100)
  velmora_add_fuzzer(vt100_xterm vt100_xterm_fuzz.cpp velmora_vt100)
endif()
