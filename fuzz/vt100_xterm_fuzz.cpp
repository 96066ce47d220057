// The VT100 emulator with its xterm extensions on arbitrary received bytes mixed with
// arbitrary commands: strings, extended colours and the alternate screen whatever arrives,
// and a title that is always fit to show.
#include "fuzz/emulator_fuzz.h"
#include "vt100/ADTrmVT100.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::TAdVT100Emulator emulator;
    emulator.SetXtermExtensions(true);
    velmora::fuzz::DriveEmulator(emulator, data, size);
    const std::string& title = emulator.Title();
    velmora::fuzz::Require(title.size() <= velmora::kMaxTitle);
    for (char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        velmora::fuzz::Require(byte >= 0x20 && byte != 0x7F);
    }
    return 0;
}
