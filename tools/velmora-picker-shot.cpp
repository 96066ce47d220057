// velmora-picker-shot: starts Velmora's window as the program does, waits for a
// shell prompt in the terminal, opens the port box's list (each COM number with
// what it is) and saves a picture of the window with the list over it.
//
//   velmora-picker-shot OUT.png [--timeout SECONDS]
//
// Meant to run under an X server (Xvfb), with links in the dosdevices folder (and
// velmora-vdev) giving it ports to list. The picture comes from the screen.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppIcon.h"
#include "app/Main.h"
#include "app/ProgramDialogs.h"
#include "platform/Application.h"
#include "qt/QtApplication.h"
#include "qt/QtWindowHost.h"

using namespace velmora;

namespace {

bool AtPrompt(const TAdTerminalBuffer& b) {
    const std::uint8_t* row = b.RowChars(b.CursorRow());
    const int count = std::max(0, std::min(b.CursorCol() - 1, b.ColCount()));
    const std::string text(reinterpret_cast<const char*>(row), static_cast<std::size_t>(count));
    return text.size() >= 2 && (text.ends_with("$ ") || text.ends_with("# "));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    if (argc < 2) {
        std::fputs("usage: velmora-picker-shot OUT.png [--timeout SECONDS]\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    int timeoutSeconds = 30;
    if (argc >= 4 && std::string(argv[2]) == "--timeout") timeoutSeconds = std::atoi(argv[3]);

    TQtGuiSession session;
    RegisterProgramDialogs();
    Application().SetTitle("Velmora");
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(ProgramIcon());
    TFormMain form;
    form.show();
    form.activateWindow();

    int result = 1;
    bool opened = false;
    auto save = [&] {
        QRect area = form.frameGeometry();
        if (QWidget* popup = form.ComboPort->view()->window())
            if (popup->isVisible()) area = area.united(popup->frameGeometry());
        const QPixmap shot =
            form.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!shot.save(out, "PNG")) {
            std::fprintf(stderr, "velmora-picker-shot: cannot write %s\n", qPrintable(out));
            result = 1;
        }
        QApplication::quit();
    };
    // A prompt that stays a few ticks: the list opens, and a moment later the picture.
    int quietTicks = 0;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (opened || !AtPrompt(*form.AdTerminal1->ActiveEmulator()->Buffer())) return;
        if (++quietTicks < 5) return;
        opened = true;
        form.ComboPort->showPopup();
        QTimer::singleShot(700, [&] {
            result = 0;
            save();
        });
    });
    poll.start();
    // A shell that printed its prompt before anyone listened prints another on Enter.
    QTimer::singleShot(1500, [&] {
        if (!AtPrompt(*form.AdTerminal1->ActiveEmulator()->Buffer()))
            QTest::keyClick(
                static_cast<TQtWindowHost*>(form.AdTerminal1->WindowHost())->ClientWidget(),
                Qt::Key_Return);
    });
    QTimer::singleShot(timeoutSeconds * 1000, [&] {
        std::fprintf(stderr, "velmora-picker-shot: no prompt within %d s\n", timeoutSeconds);
        save();
    });
    session.Run();
    return result;
}
