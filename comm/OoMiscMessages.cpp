// The one-message pump, apart from the rest of the unit so that code using only
// the clock or the result codes does not pull in the message system.
#include "comm/OoMisc.h"
#include "platform/Messages.h"

namespace velmora {

bool ProcessOneMessage() {
    MSG msg;
    if (!PeekMessage(msg)) return false;
    if (msg.message == WM_QUIT) {
        // Taking the quit message here would end the thread's main loop's chance to
        // see it: post it again for that loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return true;
    }
    // Characters are produced by the toolkit's key handling; there is no separate
    // translation step before dispatch.
    DispatchMessage(msg);
    return true;
}

}  // namespace velmora
