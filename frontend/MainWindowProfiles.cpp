// The main window's profiles: one chosen opens its port (found where it is now)
// with its settings, settings changed meanwhile go into it, and the port in use is
// saved as one.

#include "comm/AdSelCom.h"
#include "frontend/MainFormPorts.h"
#include "frontend/MainWindow.h"
#include "frontend/Profiles.h"
#include "frontend/TerminalNotes.h"
#include "platform/PortIdentity.h"
#include "platform/PortInfo.h"

namespace velmora {

namespace {

constexpr int kLastCom = static_cast<int>(MaxComSelectPort);

// "COM5" -> 5, 0 for any other text.
int ComOf(const std::string& text) {
    if (text.rfind("COM", 0) != 0 || text.size() < 4) return 0;
    int n = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        n = n * 10 + (text[i] - '0');
    }
    return n <= kLastCom ? n : 0;
}

}  // namespace

void TMainWindow::ShowProfiles() {
    std::vector<std::string> names;
    for (const TProfile& p : ListProfiles())
        if (!p.Implicit) names.push_back(p.Name);
    view_.ShowProfiles(names, activeProfile_);
}

void TMainWindow::ProfileChosen(const std::string& name) {
    TSettingsWarnings warnings;
    const auto profile = FindProfile(name, &warnings);
    if (!warnings.Texts().empty()) Note(warnings.Texts().back());
    if (!profile) {
        ShowMessage("No profile named \"" + name + "\"");
        return;
    }
    std::string error;
    const auto target = ResolveProfilePort(profile->Port, error);
    if (!target) {
        ShowMessage("Profile " + profile->Name + ": " + error);
        return;
    }
    ClearOpenFailure();
    ClosePort();
    reconnector_->Stop();
    // The old profile's link goes with its port; a path gets a number of its own.
    profileLink_.reset();
    int com = ComOf(*target);
    if (com == 0) {
        if (const auto found = ComNumberForTarget(*target, kLastCom)) {
            com = *found;
        } else {
            profileLink_ = TRunPortLink::Make(*target, kLastCom, error);
            if (!profileLink_) {
                ShowMessage("Profile " + profile->Name + ": " + error);
                ShowSelectedPort();
                return;
            }
            com = profileLink_->ComNumber();
        }
    }
    activeProfile_ = profile->Name;
    SelectedCom = com;
    // The profile's settings for its port; nothing of the command line is kept.
    start_ = TCommandLine{};
    start_.ComNumber = com;
    start_.Profile = profile->Name;
    start_.ProfileSettings = profile->Settings;
    settingsFor_ = -1;
    ListPorts();
    ShowSelectedPort();
    ScrollScreenIntoScrollback(terminal_);
    OpenPort();
}

void TMainWindow::SaveProfile(const std::string& name) {
    std::string error;
    if (!ValidProfileName(name, error)) {
        ShowMessage("Profile not saved: " + error);
        return;
    }
    TProfile profile;
    if (const auto existing = FindProfile(name)) profile = *existing;  // its sections stay
    profile.Name = name;
    profile.Implicit = false;
    profile.Settings = LineSettingsFor(SelectedCom);
    // The board by what stays the same when it is plugged in again, where it has that;
    // the active profile's port as it was given; else the COM number.
    const std::string identity = IdentityOfDevice(QueryPortInfo(SelectedCom).Device);
    const auto active = activeProfile_.empty() ? std::nullopt : FindProfile(activeProfile_);
    if (!identity.empty())
        profile.Port = {TProfilePortKind::Identity, 0, identity};
    else if (active && !active->Implicit)
        profile.Port = active->Port;
    else
        profile.Port = {TProfilePortKind::ComNumber, SelectedCom, {}};
    try {
        WriteProfile(profile);
    } catch (const std::exception& e) {
        ShowMessage(std::string("Profile not saved: ") + e.what());
        return;
    }
    activeProfile_ = profile.Name;
    start_.Profile = profile.Name;
    start_.ProfileSettings = profile.Settings;
    ListPorts();
    ShowSelectedPort();
    ShowMessage("Saved as profile " + profile.Name + " (" + ProfilePortText(profile.Port) + ")");
}

void TMainWindow::StoreSettings(const TPortSettings& settings) {
    if (!activeProfile_.empty()) {
        if (auto profile = FindProfile(activeProfile_); profile && !profile->Implicit) {
            profile->Settings = settings;
            WriteProfile(*profile);
            // Read again at the next open of its port: the profile's, as now stored.
            start_.ProfileSettings = settings;
            return;
        }
    }
    WritePortSettings(SelectedCom, settings);
}

}  // namespace velmora
