// The X11 corner of the backend, apart from the rest: the X headers define
// macros (KeyPress, KeyRelease, Bool, Status, ...) that clash with Qt's names.
#include <QGuiApplication>

#include "qt/QtApplication.h"

#if defined(VELMORA_HAVE_X11) && QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#undef KeyPress
#undef KeyRelease
#define VELMORA_X11_TOGGLES 1
#endif

namespace velmora {

std::optional<bool> X11KeyToggled(UINT virtualKey) {
#ifdef VELMORA_X11_TOGGLES
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    const char* indicator = virtualKey == VK_NUMLOCK   ? "Num Lock"
                            : virtualKey == VK_CAPITAL ? "Caps Lock"
                            : virtualKey == VK_SCROLL  ? "Scroll Lock"
                                                       : nullptr;
    if (!indicator) return false;
    const Atom atom = XInternAtom(display, indicator, True);
    if (atom == None) return false;
    int state = 0;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr)) return false;
    return state != 0;
#else
    (void)virtualKey;
    return std::nullopt;
#endif
}

}  // namespace velmora
