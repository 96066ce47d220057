/*
 * Passes the call on to the Qt dialog's own registration function.
 */
#include "app/ProgramDialogs.h"

#include "qt/QtComSelectDialog.h"

namespace velmora {

void RegisterProgramDialogs() {
    RegisterQtComSelectDialog();
}

}  // namespace velmora
