#include "frontend/MainFormPorts.h"

#include <cstdio>

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/SerialDevice.h"
#include "platform/SettingsStore.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

const char* const kSettingsSection = "Properties";
const char* const kSettingsValue = "Com";

// The settings key of this program: "Software\" followed by the application title,
// then the section.
std::string SettingsKey() {
    return "Software\\" + Application().Title() + "\\" + kSettingsSection;
}

}  // namespace

std::string ComPortName(int n) {
    return "COM" + std::to_string(n);
}

std::string PortOpenFailedText(int n) {
    // The fixed text has 39 characters and an int adds at most 11, so 51 bytes with the terminator
    // are enough.
    char text[96];
    std::snprintf(text, sizeof text, kPortOpenFailedFormat, n);
    return text;
}

bool MainFormPortExists(int n) {
    if (n == 0) return false;
    SerialDevice device;
    const std::string name = "\\\\.\\COM" + std::to_string(n);
    // A remote port is there when its link names an address: connecting to find out
    // would hold the window for as long as its server takes to answer, at every look
    // at the list. Whether the server answers is found when the port is opened.
    if (device.OpensOverNetwork(name)) return true;
    if (device.Open(name)) {
        device.Close();
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

std::int32_t ReadStoredComNumber() {
    SettingsStore store;
    if (!store.OpenKeyReadOnly(SettingsKey()) || !store.ValueExists(kSettingsValue)) return 0;
    try {
        return StrToInt(store.ReadString(kSettingsValue));
    } catch (const EConvertError&) {
        return 0;
    }
}

void WriteStoredComNumber(std::int32_t n) {
    SettingsStore store;
    store.OpenKey(SettingsKey(), true);
    store.WriteString(kSettingsValue, std::to_string(n));
}

std::int32_t ComNumberFromText(std::string_view text) {
    // Text shorter than three characters would make substr throw std::out_of_range; the empty view
    // lets StrToInt raise its own conversion error instead.
    return StrToInt(text.size() > 3 ? text.substr(3) : std::string_view());
}

}  // namespace velmora
