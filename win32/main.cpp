// The Windows program's entry: the command line, the application title, the
// Windows services, the main window and the system's message loop.
#include <memory>
#include <string>

#include "frontend/CommandLine.h"
#include "platform/Application.h"
#include "platform/PortLink.h"
#include "win32/FormMain.h"
#include "win32/ProgramOutput.h"
#include "win32/Win32Application.h"

int main() {
    using namespace velmora;
    Application().SetTitle("Velmora");
    // --help, --version, --list and a mistake are answered without a window.
    std::string error;
    std::optional<TCommandLine> line = ParseCommandLine(ProgramArguments(), error);
    if (!line) {
        ShowProgramText("velmora: " + error + "\n" + UsageText(), true);
        return 2;
    }
    switch (line->Action) {
        case TCommandLine::TAction::Help:
            ShowProgramText(UsageText(), false);
            return 0;
        case TCommandLine::TAction::Version:
            ShowProgramText(VersionText(), false);
            return 0;
        case TCommandLine::TAction::List: {
            ShowProgramText(ListText(), false);
            return 0;
        }
        case TCommandLine::TAction::Run:
            break;
    }
    const std::unique_ptr<TRunPortLink> runLink = LinkRunPort(*line, error);
    if (line->DevicePath && !runLink) {
        ShowProgramText("velmora: " + error + "\n", true);
        return 2;
    }
    Application().SetBackend(std::make_shared<TWin32ApplicationBackend>());
    JoinMessageQueueToSystemLoop();
    int code = 0;
    {
        TFormMain form(*line);
        form.Show();
        code = RunSystemMessageLoop();
    }
    return code;
}
