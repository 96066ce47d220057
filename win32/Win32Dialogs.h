// Helpers for the front end's own windows: dialog-style top-level windows and their
// controls, in the system's dialog font.
#pragma once

#include <optional>
#include <string>

#include "comm/AdSelCom.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

::HFONT DialogFont();
// A child control of a registered system class ("BUTTON", "STATIC", "COMBOBOX").
::HWND MakeControl(::HWND parent, const char* cls, const char* text, ::DWORD style,
                   const TControlBounds& bounds, int id);
// A hidden dialog-style window centred on the screen with that client size, owned
// by the dialog owner; procedure gets data through GWLP_USERDATA.
// A line of text asked in a small modal window; nothing when cancelled.
std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                   const std::string& initial);
::HWND MakeDialogWindow(const std::string& caption, int clientWidth, int clientHeight,
                        ::WNDPROC procedure, void* data);

}  // namespace velmora
