#include "comm/AdSelCom.h"

#include <memory>

#include "comm/AwWin32.h"
#include "platform/Exceptions.h"
#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

std::string DevicePath(unsigned n) {
    return "\\\\.\\COM" + std::to_string(n);
}

// A failed open still means "the port exists" when someone else holds it, or when
// the user lacks the permission to open it: listed, choosing it tells why it fails.
bool FailedOpenCountsAsAvailable() {
    const std::uint32_t error = GetLastError();
    return InUseCountsAsAvailable &&
           (error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD);
}

}  // namespace

bool IsPortAvailable(unsigned n) {
    if (n == 0) return false;
    // A port on another machine is listed without connecting: a server that does not
    // answer would hold the list up for the whole connect time-out, once per link.
    if (std::string path;
        ResolveComPath(static_cast<int>(n), path) && rfc2217::IsRemoteAddress(path))
        return true;
    if (ProbeWithDispatcher) {
        // The dispatcher takes a table slot for its short life and gives it back when
        // it goes, whatever the answer.
        auto probe = std::make_unique<TApdWin32Dispatcher>(nullptr);
        SetLastError(ERROR_SUCCESS);
        if (probe->OpenDeviceHandle(DevicePath(n), 64, 64) >= 0) {
            probe->CloseDeviceHandle();
            return true;
        }
        return FailedOpenCountsAsAvailable();
    }
    SerialDevice device;
    if (device.Open(DevicePath(n))) {
        device.Close();
        return true;
    }
    return FailedOpenCountsAsAvailable();
}

std::string TFormComboBox::Text() const {
    if (ItemIndex < 0 || ItemIndex >= static_cast<int>(Items.size())) return {};
    return Items[static_cast<std::size_t>(ItemIndex)];
}

TComSelectForm::TComSelectForm(TComponent* owner) : TComponent(owner) {
    SetName("ComSelectForm");
    FormCreate(this);
}

void TComSelectForm::FormCreate(TComponent* /*sender*/) {
    for (unsigned n = 1; n <= MaxComSelectPort; ++n)
        if (IsPortAvailable(n)) PortsComboBox.Items.push_back("COM" + std::to_string(n));
    PortsComboBox.ItemIndex = PortsComboBox.Items.empty() ? -1 : 0;
}

int TComSelectForm::SelectedComNumber() const {
    // The part after "COM": from the fourth character, at most 255 of them.
    const std::string text = PortsComboBox.Text();
    const std::string number = text.size() > 3 ? text.substr(3, 255) : std::string();
    return StrToInt(number);
}

}  // namespace velmora
