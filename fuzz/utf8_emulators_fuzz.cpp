// Both emulators in UTF-8 and Auto on arbitrary received bytes mixed with commands (the
// driver of emulator_fuzz.h). Byte 0 picks the emulator (bit 0) and the encoding (bit 1);
// the rest is the driver's input. Wide characters, marks and malformed sequences reach
// every edit, scroll, selection and painting path there.
#include "fuzz/emulator_fuzz.h"
#include "vt100/ADTrmVT100.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto encoding =
        (data[0] & 2) ? velmora::TAdCharEncoding::ceAuto : velmora::TAdCharEncoding::ceUtf8;
    if (data[0] & 1) {
        velmora::TAdVT100Emulator emulator;
        emulator.SetEncoding(encoding);
        velmora::fuzz::DriveEmulator(emulator, data + 1, size - 1);
    } else {
        velmora::TAdTTYEmulator emulator;
        emulator.SetEncoding(encoding);
        velmora::fuzz::DriveEmulator(emulator, data + 1, size - 1);
    }
    return 0;
}
