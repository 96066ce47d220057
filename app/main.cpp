// The program entry: the application titled "Velmora", its one main window, and
// the message loop. Takes no arguments of its own (Qt's are left to Qt).
#include <QApplication>

#include "app/AppIcon.h"
#include "app/Main.h"
#include "app/ProgramDialogs.h"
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

    velmora::TFormMain FormMain;
    FormMain.show();
    FormMain.activateWindow();
    return session.Run();
}
