#include "app/ProgramDialogs.h"

#include "platform/Application.h"
#include "qt/QtApplication.h"
#include "qt/QtModalDialogs.h"

namespace velmora {

void RegisterProgramDialogs() {
    // The Qt backend runs forms by name; the port selection dialog's Qt face is
    // kept with its presenter.
    RegisterQtDialog("TComSelectForm",
                     [](ModalDialog& dialog) { return PresentWithQt(dialog).value_or(mrCancel); });
}

}  // namespace velmora
