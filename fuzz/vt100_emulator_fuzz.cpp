// The VT100 emulator on arbitrary received bytes mixed with arbitrary commands.
#include "fuzz/emulator_fuzz.h"
#include "vt100/ADTrmVT100.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::TAdVT100Emulator emulator;
    velmora::fuzz::DriveEmulator(emulator, data, size);
    return 0;
}
