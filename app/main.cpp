// The program entry: the command line, the application titled "Velmora", its one
// main window, and the message loop.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/ProgramDialogs.h"
#include "app/WindowControls.h"
#include "platform/Application.h"
#include "qt/QtApplication.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
    // --help, --version and --list need no display: answered before Qt starts.
    std::string error;
    if (const auto early = velmora::ParseCommandLine(Arguments(argc, argv), error)) {
        if (const auto status = velmora::RunCommandLineAction(*early)) return *status;
    }

    QApplication qt(argc, argv);
    // Qt has taken its own options out; what is left is ours.
    const auto line = velmora::ParseCommandLine(Arguments(argc, argv), error);
    if (!line) {
        std::fprintf(stderr, "velmora: %s\n%s", error.c_str(), velmora::UsageText().c_str());
        return 2;
    }
    velmora::SetStartCommandLine(*line);

    // The pump of our messages, the Qt dialogs and the default exception handler.
    velmora::TQtGuiSession session;
    velmora::RegisterProgramDialogs();
    velmora::Application().SetTitle("Velmora");
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(velmora::ProgramIcon());

    velmora::TFormMain FormMain;
    FormMain.show();
    FormMain.activateWindow();
    return session.Run();
}
