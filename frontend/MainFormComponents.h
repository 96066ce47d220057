// The main window's two components, the terminal and its com port, with the
// settings they are designed with. Both front ends make them here, so the two
// programs start with the same port and the same screen. GUI thread only.
#pragma once

#include "comm/AdPort.h"
#include "platform/Component.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {

struct TMainFormComponents {
    TAdTerminal* Terminal = nullptr;
    TApdComPort* ComPort = nullptr;
};

// Creates them owned by form, as a stored form loads them: each created with loading
// set, its settings stored, the terminal bound to the port, then Loaded on each (the
// port stays closed: it opens only when the user picks one). The terminal has no
// window host yet: the front end gives it its own.
TMainFormComponents LoadMainFormComponents(TComponent* form);

}  // namespace velmora
