// The capture's options as a menu both programs draw the same way: the items, which
// are checked, and what choosing one changes. A view makes one menu entry per item
// (a separator where Text is empty) and reports the chosen item's Id; for the folder
// item it asks the user for a folder first.
//
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "frontend/CaptureFormat.h"

namespace velmora {

enum class TCaptureMenuId : int {
    NoStamps,
    LocalTimeStamps,
    IsoStamps,
    SincePreviousStamps,
    StripEscapes,
    ChosenName,
    NameEachConnect,
    NameEachReconnect,
    Folder,
    Separator,
};

struct TCaptureMenuItem {
    TCaptureMenuId Id = TCaptureMenuId::Separator;
    std::string Text;  // empty for a separator
    bool Checked = false;
    bool Radio = false;  // one of a group of which one is checked
};

inline constexpr const char* kCaptureMenuTitle = "Capture &options";

std::vector<TCaptureMenuItem> CaptureMenuItems(const TCaptureOptions& options);

// The options once item id is chosen (folder: the folder the user picked; an empty
// one, a cancelled question, keeps the options as they were).
TCaptureOptions ChooseCaptureMenuItem(TCaptureOptions options, TCaptureMenuId id,
                                      const std::string& folder = {});

}  // namespace velmora
