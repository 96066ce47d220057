// velmora-picker-shot: starts Velmora's window as the program does, opens the port
// box's list (each COM number with what it is) and saves a picture of the window
// with the list over it.
//
//   velmora-picker-shot OUT.png [--wait SECONDS]
//
// Meant to run under an X server (Xvfb), with links in the dosdevices folder (and
// velmora-vdev) giving it ports to list. The picture comes from the screen.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppIcon.h"
#include "app/Main.h"
#include "app/ProgramDialogs.h"
#include "platform/Application.h"
#include "qt/QtApplication.h"

using namespace velmora;

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    if (argc < 2) {
        std::fputs("usage: velmora-picker-shot OUT.png [--wait SECONDS]\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    int waitSeconds = 2;
    if (argc >= 4 && std::string(argv[2]) == "--wait") waitSeconds = std::atoi(argv[3]);

    TQtGuiSession session;
    RegisterProgramDialogs();
    Application().SetTitle("Velmora");
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(ProgramIcon());
    TFormMain form;
    form.show();
    form.activateWindow();

    int result = 0;
    // Once the shell's prompt is there, the list opens; a moment later the picture.
    QTimer::singleShot(waitSeconds * 1000, [&] {
        form.ComboPort->showPopup();
        QTimer::singleShot(700, [&] {
            QRect area = form.frameGeometry();
            if (QWidget* popup = form.ComboPort->view()->window())
                area = area.united(popup->frameGeometry());
            const QPixmap shot =
                form.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            if (!shot.save(out, "PNG")) {
                std::fprintf(stderr, "velmora-picker-shot: cannot write %s\n", qPrintable(out));
                result = 1;
            }
            QApplication::quit();
        });
    });
    session.Run();
    return result;
}
