// The Windows program's entry: the application title, the Windows services, the
// main window and the system's message loop.
#include <memory>

#include "platform/Application.h"
#include "win32/FormMain.h"
#include "win32/Win32Application.h"

int main() {
    using namespace velmora;
    Application().SetTitle("Velmora");
    Application().SetBackend(std::make_shared<TWin32ApplicationBackend>());
    JoinMessageQueueToSystemLoop();
    int code = 0;
    {
        TFormMain form;
        form.Show();
        code = RunSystemMessageLoop();
    }
    return code;
}
