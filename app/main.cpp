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
#include "frontend/WindowSettings.h"
#include "platform/Application.h"
#include "qt/QtApplication.h"
#include "transfer/TransferRunner.h"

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

// --send and --receive: the transfer runs without a window, on the port and line
// the rest of the command line gives (or the port's stored settings).
int RunTransferCommandLine(const velmora::TTransferRequest& request,
                           const std::vector<std::string>& rest) {
    std::string error;
    const auto line = velmora::ParseCommandLine(rest, error);
    if (!line) return Usage(error);
    velmora::TCommandLine start = *line;
    const std::unique_ptr<velmora::TRunPortLink> runLink = velmora::LinkRunPort(start, error);
    if (start.DevicePath && !runLink) return Usage(error);
    const std::optional<int> com = start.ComNumber;
    if (!com) return Usage("a transfer needs a PORT");
    // The stored settings live under the program's title.
    velmora::Application().SetTitle("Velmora");
    const velmora::TPortSettings settings = start.Over(velmora::ReadPortSettings(*com));
    return velmora::RunTransfer(request, *com, [&](velmora::TApdCustomComPort& port) {
        velmora::ApplyLineSettings(port, settings);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The stored settings and profiles live under the program's title.
    velmora::Application().SetTitle("Velmora");
    // --help, --version and --list need no display: answered before Qt starts.
    std::string error;
    const std::vector<std::string> all = Arguments(argc, argv);
    std::vector<std::string> rest = all;
    velmora::TTransferRequest transfer;
    switch (velmora::TakeTransferArguments(rest, transfer, error)) {
        case velmora::TTransferArguments::Transfer:
            return RunTransferCommandLine(transfer, rest);
        case velmora::TTransferArguments::Mistake:
            return Usage(error);
        case velmora::TTransferArguments::None:
            break;
    }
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
