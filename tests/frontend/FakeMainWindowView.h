// A view of the main window that draws nothing: it keeps what it was last told to
// show, counts the messages and answers the Details box as a test says, so the
// window's whole behaviour runs headless on both platforms.
#pragma once

#include <string>
#include <vector>

#include "frontend/MainWindowView.h"

namespace velmora::test {

class TFakeMainWindowView : public TMainWindowView {
  public:
    void ShowTitle(const std::string& title) override { Title = title; }
    void ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) override {
        Ports = ports;
        PortText = text;
    }
    void ShowStatus(const TStatusModel& status) override { Status = status; }
    void ShowActions(const TActionModel& actions) override { Actions = actions; }
    void ShowError(const std::string& text) override { Errors.push_back(text); }
    bool ShowFailureDetails(const TFailureDetails& details) override {
        Details.push_back(details);
        return ClearWhenAsked;
    }
    void FocusTerminal() override { ++Focused; }
    bool Shown() const override { return IsShown; }
    void ShowNewOutputMarker(const std::string& text) override { Marker = text; }

    std::vector<std::string> PortNames() const {
        std::vector<std::string> names;
        for (const TPortEntry& p : Ports) names.push_back(p.Name);
        return names;
    }

    std::string Title;
    std::vector<TPortEntry> Ports;
    std::string PortText;
    TStatusModel Status;
    TActionModel Actions;
    std::vector<std::string> Errors;
    std::vector<TFailureDetails> Details;
    bool ClearWhenAsked = false;
    int Focused = 0;
    bool IsShown = true;
    std::string Marker;
};

}  // namespace velmora::test
