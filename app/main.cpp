// The program entry: the command line, the application titled "Velmora", its one
// main window, and the message loop.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/AppIcon.h"
#include "app/Main.h"
#include "app/ProgramDialogs.h"
#include "app/SignalClose.h"
#include "app/WindowControls.h"
#include "frontend/CommandLine.h"
#include "platform/Application.h"
#include "qt/QtApplication.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Qt's own options (-platform, -style, ...) take one dash; ours take two.
bool HasQtOption(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a.size() > 1 && a[0] == '-' && a[1] != '-') return true;
    return false;
}

int Usage(const std::string& error) {
    std::fprintf(stderr, "velmora: %s\n%s", error.c_str(), velmora::UsageText().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // --help, --version and --list need no display: answered before Qt starts.
    std::string error;
    const std::vector<std::string> all = Arguments(argc, argv);
    if (const auto early = velmora::ParseCommandLine(all, error)) {
        if (const auto status = velmora::RunCommandLineAction(*early)) return *status;
    } else if (!HasQtOption(all)) {
        // Nothing for Qt to take out, so the mistake is told without a display.
        return Usage(error);
    }

    QApplication qt(argc, argv);
    // Qt has taken its own options out; what is left is ours.
    const auto line = velmora::ParseCommandLine(Arguments(argc, argv), error);
    if (!line) return Usage(error);
    velmora::TCommandLine start = *line;
    const std::unique_ptr<velmora::TRunPortLink> runLink = velmora::LinkRunPort(start, error);
    if (start.DevicePath && !runLink) return Usage(error);
    velmora::SetStartCommandLine(start);

    // The pump of our messages, the Qt dialogs and the default exception handler.
    velmora::TQtGuiSession session;
    velmora::RegisterProgramDialogs();
    velmora::Application().SetTitle("Velmora");
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(velmora::ProgramIcon());

    // Killed politely, the program ends as when its window is closed: the port is
    // closed and nothing of it is left behind. Set before the window opens the port,
    // so no signal finds the port open and the handler missing.
    velmora::CloseOnTerminationSignals([](int) { QApplication::quit(); });
    velmora::TFormMain FormMain;
    // A signal while the window was being made (its start-up box up, say): the
    // window goes as it came, without a main loop.
    if (velmora::TerminationRequested()) return 0;
    FormMain.show();
    FormMain.activateWindow();
    return session.Run();
}
