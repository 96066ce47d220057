/*
 * Builds the capture menu from the current options and turns a chosen item back into new options.
 * The two functions share no state: a caller builds the items from its options, passes the chosen
 * Id with those options to ChooseCaptureMenuItem, keeps the returned copy and builds the items
 * again to show the new checks.
 */
#include "frontend/CaptureMenu.h"

namespace velmora {

std::vector<TCaptureMenuItem> CaptureMenuItems(const TCaptureOptions& o) {
    using Id = TCaptureMenuId;
    // The check is worked out by comparing with the option held now, so the items of a group need
    // no state of their own; the last true marks the item as Radio.
    const auto stamp = [&](Id id, const char* text, TCaptureStamp s) {
        return TCaptureMenuItem{id, text, o.Stamp == s, true};
    };
    const auto naming = [&](Id id, const char* text, TCaptureNaming n) {
        return TCaptureMenuItem{id, text, o.Naming == n, true};
    };
    // A menu takes '&' for the letter after it: the folder's own are doubled.
    std::string folder;
    // A folder named R&D becomes R&&D, which the menu shows as R&D; a single & would vanish and
    // make D the shortcut.
    for (const char c : o.Folder.empty() ? std::string("the current folder") : o.Folder)
        folder += c == '&' ? std::string("&&") : std::string(1, c);
    return {
        stamp(Id::NoStamps, "&Bytes as received, no timestamps", TCaptureStamp::None),
        stamp(Id::LocalTimeStamps, "Timestamp each line: &local time", TCaptureStamp::LocalTime),
        stamp(Id::IsoStamps, "Timestamp each line: &ISO date and time", TCaptureStamp::IsoDateTime),
        stamp(Id::SincePreviousStamps, "Timestamp each line: time since the &previous line",
              TCaptureStamp::SincePrevious),
        {},
        {Id::StripEscapes, "Take &escape sequences out", o.StripEscapes, false},
        {},
        naming(Id::ChosenName, "Ask for the file's &name", TCaptureNaming::Chosen),
        naming(Id::NameEachConnect, "Automatic name, a new file at each &connect",
               TCaptureNaming::EachConnect),
        naming(Id::NameEachReconnect, "Automatic name, a new file at each &reconnect too",
               TCaptureNaming::EachReconnect),
        {Id::Folder, "&Folder for automatic names: " + folder + "\u2026", false, false},
    };
}

TCaptureOptions ChooseCaptureMenuItem(TCaptureOptions o, TCaptureMenuId id,
                                      const std::string& folder) {
    using Id = TCaptureMenuId;
    switch (id) {
        case Id::NoStamps:
            o.Stamp = TCaptureStamp::None;
            break;
        case Id::LocalTimeStamps:
            o.Stamp = TCaptureStamp::LocalTime;
            break;
        case Id::IsoStamps:
            o.Stamp = TCaptureStamp::IsoDateTime;
            break;
        case Id::SincePreviousStamps:
            o.Stamp = TCaptureStamp::SincePrevious;
            break;
        case Id::StripEscapes:
            // Not part of a group: choosing it again undoes it.
            o.StripEscapes = !o.StripEscapes;
            break;
        case Id::ChosenName:
            o.Naming = TCaptureNaming::Chosen;
            break;
        case Id::NameEachConnect:
            o.Naming = TCaptureNaming::EachConnect;
            break;
        case Id::NameEachReconnect:
            o.Naming = TCaptureNaming::EachReconnect;
            break;
        case Id::Folder:
            // Once a folder is set, this item can only replace it, not go back to the current
            // folder.
            if (!folder.empty()) o.Folder = folder;
            break;
        case Id::Separator:
            break;
    }
    return o;
}

}  // namespace velmora
