// The port selection dialog: a small modal form that lists the serial ports COM1 to
// COM50 that exist and lets the user pick one. The com port brings it up when it is
// asked to open without a port number (TApdCustomComPort::EnsureComNumber).
//
// The form's logic and its description (captions, places, modal results) live here,
// free of any toolkit; showing it goes through the application's modal-dialog runner
// (platform/Application.h), whose backend draws it from this description and writes
// the chosen entry back into PortsComboBox.ItemIndex. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Component.h"

namespace velmora {

// Ports are probed through a temporary device layer object rather than by opening the
// device directly. Never changed in this system; a variable so both paths stay tested.
inline bool ProbeWithDispatcher = true;
// A port that exists but is held open by someone else counts as available: it is
// listed, and opening it later reports "in use" rather than "does not exist".
inline bool InUseCountsAsAvailable = true;

// Highest port number the dialog (and the main window) look at.
constexpr unsigned MaxComSelectPort = 50;

// True when port n exists (see the two switches above); n = 0 never does.
bool IsPortAvailable(unsigned n);

// A control's place in the client area, in pixels.
struct TControlBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

struct TFormLabel {
    TControlBounds Bounds;
    std::string Caption;
};

// A lowered box drawn around other controls.
struct TFormBevel {
    TControlBounds Bounds;
};

// A drop-down list that cannot be edited.
struct TFormComboBox {
    TControlBounds Bounds;
    int ItemHeight = 13;
    int TabOrder = 0;
    std::vector<std::string> Items;
    int ItemIndex = -1;  // -1: nothing selected
    // The selected entry's text; empty when nothing is selected.
    std::string Text() const;
};

struct TFormButton {
    TControlBounds Bounds;
    std::string Caption;
    TModalResult ModalResult = mrNone;
    bool Default = false;  // pressed by Enter
    bool Cancel = false;   // pressed by Escape
    int TabOrder = 0;
};

class TComSelectForm : public TComponent, public ModalDialog {
  public:
    // Builds the form from its description, then runs FormCreate (its OnCreate).
    explicit TComSelectForm(TComponent* owner);

    std::string DialogName() const override { return "TComSelectForm"; }

    // Fills PortsComboBox with "COMn" for every available port, ascending, and
    // selects the first entry (nothing when the list is empty).
    void FormCreate(TComponent* sender);
    // The number after "COM" in the selected entry. Raises EConvertError when
    // nothing is selected or the entry is not "COM" followed by a number.
    int SelectedComNumber() const;

    // The form description.
    std::string Caption = "Select Port";
    int ClientWidth = 220;
    int ClientHeight = 131;
    std::string FontName = "MS Sans Serif";
    int FontHeight = -11;
    TFormLabel Label1{{18, 14, 176, 13}, "The configured serial port is not valid."};
    TFormLabel Label2{{18, 30, 133, 13}, "Please choose another port."};
    TFormBevel Bevel1{{8, 8, 201, 42}};
    TFormComboBox PortsComboBox{{8, 64, 201, 21}, 13, 2, {}, -1};
    TFormButton OkBtn{{8, 95, 85, 27}, "OK", mrOk, true, false, 0};
    TFormButton AbortBtn{{124, 95, 85, 27}, "Cancel", mrAbort, false, false, 1};
};

}  // namespace velmora
