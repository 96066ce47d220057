// The rules dialog of the Windows program: a port's rules as text, a rule a line,
// with the errors of the last try above it; and the tray balloon of a rule's notify.
//
// GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/Win32Api.h"

namespace velmora {

std::optional<std::string> RunWin32RulesDialog(const std::string& title, const std::string& text,
                                               const std::string& errors);
// A balloon from the notification area, on behalf of window.
void ShowTrayBalloon(::HWND window, const std::string& title, const std::string& text);
// Takes the notification area's icon away (the window closes).
void RemoveTrayIcon(::HWND window);

}  // namespace velmora
