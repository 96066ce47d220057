// What both front ends of the main window (the Qt one in app/, the native Windows
// one in win32/) share about its port: the names in its list, which ports exist,
// the COM number remembered per user, the number in the combo box's text and the
// one message of a failed open. Toolkit-free; GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The message of every failed open; %d is the COM number.
inline constexpr const char* kPortOpenFailedFormat = "COM%d port already open or doesn't exist!";

// "COM5" for 5.
std::string ComPortName(int n);

// kPortOpenFailedFormat for COM n.
std::string PortOpenFailedText(int n);

// True when COMn opens, or exists but another program holds it open (it is listed
// all the same: opening it then says it is in use). COM0 never exists.
bool MainFormPortExists(int n);

// The remembered COM number: the string value "Com" under "Software\<title>\Properties"
// of the settings store. 0 when nothing is stored or the text is not a decimal
// integer; a value of another type raises the store's read error.
std::int32_t ReadStoredComNumber();
// Stores n as that value, creating the key when needed.
void WriteStoredComNumber(std::int32_t n);

// The number in the combo box's text: everything after "COM", so "COM12" gives 12.
// A remainder that is not a decimal integer (or no remainder) raises EConvertError.
std::int32_t ComNumberFromText(std::string_view text);

}  // namespace velmora
