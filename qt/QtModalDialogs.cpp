/*
 * Both functions share one map from dialog name to presenter: registering writes an entry,
 * presenting looks one up and calls it.
 */
#include "qt/QtModalDialogs.h"

#include <map>

#include "comm/AdSelCom.h"
#include "qt/QtComSelectDialog.h"

namespace velmora {

namespace {

std::map<std::string, QtDialogPresenter>& Presenters() {
    // Built on first use, so a registration during static initialisation already finds the
    // built-in entry.
    static std::map<std::string, QtDialogPresenter> presenters{
        {"TComSelectForm",
         [](ModalDialog& d) { return ExecComSelectDialog(dynamic_cast<TComSelectForm&>(d)); }},
    };
    return presenters;
}

}  // namespace

void RegisterQtDialogPresenter(const std::string& dialogName, QtDialogPresenter presenter) {
    Presenters()[dialogName] = std::move(presenter);
}

std::optional<TModalResult> PresentWithQt(ModalDialog& dialog) {
    auto it = Presenters().find(dialog.DialogName());
    if (it == Presenters().end()) return std::nullopt;
    // Map entries stay put if the running presenter registers other names.
    return it->second(dialog);
}

}  // namespace velmora
