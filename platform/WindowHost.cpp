#include "platform/WindowHost.h"

namespace velmora {

TColor ColorToRGB(TColor color) {
    if ((color & clSystemColor) == 0) return color & 0x00FFFFFF;
    // A light theme like the one the form files were designed under.
    switch (color & 0xFF) {
        case 5:  // window background
            return clWhite;
        case 8:  // window text
            return clBlack;
        case 13:  // highlight
            return 0xD77800;
        case 14:  // highlight text
            return clWhite;
        case 15:  // button face
            return 0xF0F0F0;
        default:
            return clBlack;
    }
}

}  // namespace velmora
