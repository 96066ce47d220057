// Forms of this system shown modally with Qt. The Qt application backend's modal-dialog
// runner hands every ModalDialog to PresentWithQt, which finds the presenter registered
// for the dialog's DialogName. The port selection dialog ("TComSelectForm") is known
// from the start; others register their own. GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Application.h"

namespace velmora {

using QtDialogPresenter = std::function<TModalResult(ModalDialog&)>;

// Replaces any presenter registered for the same name.
void RegisterQtDialogPresenter(const std::string& dialogName, QtDialogPresenter presenter);

// Shows the dialog with its presenter and returns the modal result; nothing when no
// presenter knows the dialog.
std::optional<TModalResult> PresentWithQt(ModalDialog& dialog);

}  // namespace velmora
