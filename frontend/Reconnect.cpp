#include "frontend/Reconnect.h"

#include "frontend/StoredOption.h"
#include "platform/PortInfo.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

const char* const kSection = "Reconnect";
const char* const kAuto = "Auto";
// The look that catches what the folder watches miss; never more often.
constexpr int kPollMs = 1000;

std::string Cause(std::uint32_t errorCode) {
    if (errorCode == ERROR_DEVICE_NOT_CONNECTED || errorCode == 0) return "the device went away";
    std::string text = FormatSystemMessage(errorCode);
    // One line inside the note: the system's text ends with a full stop and a break.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(errorCode) : text;
}

std::string Where(int com) {
    const TPortInfo info = QueryPortInfo(com);
    if (!info.LinkTarget.empty()) return info.LinkTarget;
    // The COM name's own device path says nothing more than the name.
    if (info.Device == "\\\\.\\COM" + std::to_string(com)) return {};
    return info.Device;
}

}  // namespace

TPortReconnector::TPortReconnector(THooks hooks) : hooks_(std::move(hooks)) {
    auto_ = ReadBoolOption(kSection, kAuto, true);
    lossTimer_.SetEnabled(false);
    lossTimer_.SetInterval(1);
    lossTimer_.SetOnTimer([this](TComponent*) {
        lossTimer_.SetEnabled(false);
        const auto losses = std::move(losses_);
        losses_.clear();
        for (const auto& [com, error] : losses) HandleLoss(com, error);
    });
    poll_.SetEnabled(false);
    poll_.SetInterval(kPollMs);
    poll_.SetOnTimer([this](TComponent*) { Look(); });
}

TPortReconnector::~TPortReconnector() {
    Stop();
}

void TPortReconnector::SetAutoReconnect(bool on) {
    auto_ = on;
    WriteIntOption(kSection, kAuto, on ? 1 : 0);
    if (!on) Stop();
}

void TPortReconnector::DeviceLost(std::uint32_t errorCode) {
    losses_.emplace_back(hooks_.ComNumber(), errorCode);
    lossTimer_.SetEnabled(true);
}

void TPortReconnector::HandleLoss(int com, std::uint32_t errorCode) {
    // The user may have chosen another port in the meantime; a port already closed
    // has had this loss handled.
    if (com != hooks_.ComNumber()) return;
    if (hooks_.PortOpen && !hooks_.PortOpen()) return;
    const std::string where = Where(com);
    const std::string name = "COM" + std::to_string(com);
    const std::string device = where.empty() ? name : name + " (" + where + ")";
    hooks_.ClosePort();
    if (!auto_) {
        hooks_.ShowNote("*** " + device + ": " + Cause(errorCode) + "; port closed ***");
        hooks_.ShowStatus(name + ": device lost; port closed");
        return;
    }
    hooks_.ShowNote("*** " + device + ": " + Cause(errorCode) +
                    "; waiting for it to come back ***");
    hooks_.ShowStatus(name + ": device lost; reconnecting when it is back");
    SetWaiting(com);
    // It may be back already (a far end that restarts at once).
    Look();
}

void TPortReconnector::SetWaiting(int com) {
    if (com == 0) {
        poll_.SetEnabled(false);
        watch_.reset();
    } else {
        watch_ = std::make_unique<TDeviceWatch>([this] { Look(); },
                                                std::vector<std::string>{Where(com)});
        poll_.SetEnabled(true);
    }
    const bool changed = (waitingFor_ != 0) != (com != 0);
    waitingFor_ = com;
    if (changed && hooks_.StateChanged) hooks_.StateChanged();
}

void TPortReconnector::Stop() {
    if (waitingFor_ != 0) SetWaiting(0);
}

void TPortReconnector::Look() {
    if (waitingFor_ == 0) return;
    ++looks_;
    const int com = waitingFor_;
    // Nothing there yet: no open is tried, nothing is said.
    std::string path;
    if (!ResolveComPath(com, path)) return;
    if (!hooks_.ReopenPort()) return;  // there, but not ready (permissions, a holder)
    Reopened();
}

void TPortReconnector::Reopened() {
    if (waitingFor_ == 0) return;
    const int com = waitingFor_;
    SetWaiting(0);
    const std::string name = "COM" + std::to_string(com);
    const std::string where = Where(com);
    hooks_.ShowNote("*** " + (where.empty() ? name : name + " (" + where + ")") +
                    " is back; port reopened ***");
    hooks_.ShowStatus(name + ": device back; port reopened");
    if (hooks_.StateChanged) hooks_.StateChanged();
}

}  // namespace velmora
