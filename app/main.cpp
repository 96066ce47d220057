// The program entry: the application titled "Velmora", its one main window, and
// the message loop. Takes no arguments of its own (Qt's are left to Qt).
#include <QApplication>

#include "app/AppIcon.h"
#include "app/Main.h"
#include "app/ProgramDialogs.h"
#include "app/SignalClose.h"
#include "platform/Application.h"
#include "qt/QtApplication.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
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
    FormMain.show();
    FormMain.activateWindow();
    return session.Run();
}
