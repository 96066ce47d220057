// The modal forms this program shows through the application's modal-dialog
// runner, made known to the Qt backend: the port selection dialog, which the com
// port brings up when it is asked to open without a port number.
#pragma once

namespace velmora {

// Call once the Qt front end is in place (after TQtGuiSession). Idempotent.
void RegisterProgramDialogs();

}  // namespace velmora
