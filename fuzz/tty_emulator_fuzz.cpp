// The TTY emulator on arbitrary received bytes mixed with arbitrary commands.
#include "fuzz/emulator_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::TAdTTYEmulator emulator;
    velmora::fuzz::DriveEmulator(emulator, data, size);
    return 0;
}
