// velmora-screenshot: starts Velmora's window as the program does, waits for a
// shell prompt in the terminal, types commands, and saves a picture of the window.
//
//   velmora-screenshot OUT.png [--type COMMAND]... [--timeout SECONDS]
//                      [--after SECONDS] [--settings SETTINGS.png] [--find TEXT]
//                      [--sending FILE] [--keys KEYS.png] [-- VELMORA-ARGUMENTS...]
//
// Meant to run under an X server (Xvfb) with velmora-vdev providing the port:
//   xvfb-run -a velmora-vdev -- velmora-screenshot docs/screenshot.png --type ls
// A prompt is a cursor line ending in "$ ", "# " or "> ". Each COMMAND is typed
// once a prompt shows, followed by Enter; the picture is taken at the prompt after
// the last one. The picture comes from the screen (the X server's pixels of the
// window). Exits 1 when no prompt came in time (the picture is saved anyway).
// With --after, the picture is taken that many seconds after the last command was
// typed instead of at the next prompt: for a full-screen program such as top or vi,
// which never gives the prompt back.
// With --settings, the port's settings dialog is then opened over the window and
// saved as a second picture. With --find, the find bar is opened and TEXT typed into it
// before the picture is taken. With --sending, the macro bar gets a few macros, the send
// bar sends a hex line with a CRC (and shows it again), and FILE is being sent raw, a
// character every 2 ms, when the picture is taken. With --keys, Help → Keys is opened
// after the picture and saved as a second one. Arguments after -- are Velmora's
// command line.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppIcon.h"
#include "app/LineSettingsDialog.h"
#include "app/Main.h"
#include "app/ProgramDialogs.h"
#include "app/ReadingMenus.h"
#include "app/SendingBars.h"
#include "app/WindowControls.h"
#include "frontend/CommandLine.h"
#include "platform/Application.h"
#include "qt/QtApplication.h"
#include "qt/QtWindowHost.h"

using namespace velmora;

namespace {

// The text of the cursor's row up to the cursor.
std::string BeforeCursor(const TAdTerminalBuffer& b) {
    const std::uint8_t* row = b.RowChars(b.CursorRow());
    const int count = std::max(0, std::min(b.CursorCol() - 1, b.ColCount()));
    return std::string(reinterpret_cast<const char*>(row), static_cast<std::size_t>(count));
}

bool AtPrompt(const TAdTerminalBuffer& b) {
    const std::string text = BeforeCursor(b);
    if (text.size() < 2) return false;
    const std::string end = text.substr(text.size() - 2);
    return end == "$ " || end == "# " || end == "> ";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    if (argc < 2) {
        std::fputs(
            "usage: velmora-screenshot OUT.png [--type COMMAND]... [--timeout SECONDS]\n"
            "                         [--after SECONDS] [--settings SETTINGS.png]\n"
            "                         [--find TEXT] [--sending FILE]\n"
            "                         [-- VELMORA-ARGUMENTS...]\n",
            stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    std::vector<std::string> commands;
    int timeoutSeconds = 60;
    int afterSeconds = -1;
    QString settingsOut;
    QString findText;
    std::string sendingFile;
    QString keysOut;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--type" && i + 1 < argc) {
            commands.push_back(argv[++i]);
        } else if (a == "--timeout" && i + 1 < argc) {
            timeoutSeconds = std::atoi(argv[++i]);
        } else if (a == "--after" && i + 1 < argc) {
            afterSeconds = std::atoi(argv[++i]);
        } else if (a == "--find" && i + 1 < argc) {
            findText = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--sending" && i + 1 < argc) {
            sendingFile = argv[++i];
        } else if (a == "--keys" && i + 1 < argc) {
            keysOut = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--settings" && i + 1 < argc) {
            settingsOut = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--") {
            std::string error;
            const auto line =
                ParseCommandLine(std::vector<std::string>(argv + i + 1, argv + argc), error);
            if (!line) {
                std::fprintf(stderr, "velmora-screenshot: %s\n", error.c_str());
                return 2;
            }
            SetStartCommandLine(*line);
            break;
        } else {
            std::fprintf(stderr, "velmora-screenshot: unknown argument %s\n", a.c_str());
            return 2;
        }
    }

    TQtGuiSession session;
    RegisterProgramDialogs();
    Application().SetTitle("Velmora");
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(ProgramIcon());
    TFormMain form;
    form.show();
    form.activateWindow();

    QWidget* terminal = static_cast<TQtWindowHost*>(form.AdTerminal1->WindowHost())->ClientWidget();
    std::size_t typed = 0;
    int quietTicks = 0;
    int result = 1;
    auto grab = [&](QWidget& window, const QString& file) {
        const QRect area = window.frameGeometry();
        QPixmap shot =
            window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!shot.save(file, "PNG")) {
            std::fprintf(stderr, "velmora-screenshot: cannot write %s\n", qPrintable(file));
            result = 1;
        }
    };
    std::unique_ptr<TLineSettingsDialog> dialog;
    bool saved = false;
    bool found = false;
    bool sending = false;
    std::function<void()> save;
    save = [&] {
        if (saved) return;
        if (!findText.isEmpty() && !found) {
            // The bar and its marks are painted before the picture.
            found = true;
            TReadingMenus* reading = form.Controls->ReadingMenus();
            QTest::keyClick(terminal, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
            QTest::keyClicks(reading->FindBarView()->findChild<QLineEdit*>("FindText"), findText);
            QTimer::singleShot(1000, [&] { save(); });
            return;
        }
        if (!sendingFile.empty() && !sending) {
            sending = true;
            TSendingTools& tools = form.Model()->Sending();
            TMacroSet macros;
            macros[0] = {"reset", "\\!dtr{0}100\\w{login:}5000"};
            macros[1] = {"login", "root\\r\\w{# }3000"};
            macros[2] = {"version", "uname -a\\r"};
            macros[3] = {"status", "\\x02STAT\\x03"};
            tools.SetMacros(macros);
            TSendOptions o;
            o.Mode = TSendMode::Hex;
            o.Checksum = TChecksumKind::Crc16Modbus;
            o.Order = TByteOrder::LittleEndian;
            tools.SendBar().SetOptions(o);
            QTest::keyClick(terminal, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
            QLineEdit* line = form.Controls->SendingBars()->SendLine();
            QTest::keyClicks(line, "01 03 00 00 00 01");
            QTest::keyClick(line, Qt::Key_Return);
            QTest::keyClicks(line, "01 03 00 00 00 01");
            TTransferSettings t = tools.Transfers().Settings();
            t.Delays.CharMs = 2;
            form.Model()->ApplyTransferSettings(t);
            std::string error;
            if (!tools.Transfers().StartSend(TProtocol::Raw, {sendingFile}, error))
                std::fprintf(stderr, "velmora-screenshot: %s\n", error.c_str());
            QTimer::singleShot(1500, [&] { save(); });
            return;
        }
        saved = true;
        grab(form, out);
        if (!keysOut.isEmpty()) {
            QDialog* keys = form.Controls->ReadingMenus()->MakeKeysBox(&form);
            keys->show();
            QTimer::singleShot(1000, [&, keys] {
                grab(*keys, keysOut);
                QApplication::quit();
            });
            return;
        }
        if (settingsOut.isEmpty()) {
            QApplication::quit();
            return;
        }
        dialog = std::make_unique<TLineSettingsDialog>(SelectedCom, form.Controls->Settings(),
                                                       form.Controls->Window(), &form);
        dialog->show();
        // Once the window manager has placed and the dialog has painted it.
        QTimer::singleShot(1000, [&] {
            grab(*dialog, settingsOut);
            QApplication::quit();
        });
    };

    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const TAdTerminalBuffer* b = form.AdTerminal1->ActiveEmulator()->Buffer();
        if (!AtPrompt(*b)) {
            quietTicks = 0;
            return;
        }
        // A prompt that stays for a few ticks: the shell is done and the terminal's
        // lazy display has painted it.
        if (++quietTicks < 5) return;
        quietTicks = 0;
        if (typed < commands.size()) {
            QTest::keyClicks(terminal, QString::fromStdString(commands[typed++]));
            QTest::keyClick(terminal, Qt::Key_Return);
            if (typed == commands.size() && afterSeconds >= 0) {
                poll.stop();
                QTimer::singleShot(afterSeconds * 1000, [&] {
                    result = 0;
                    save();
                });
            }
            return;
        }
        result = 0;
        save();
    });
    poll.start();
    QTimer::singleShot(timeoutSeconds * 1000, [&] {
        std::fprintf(stderr, "velmora-screenshot: no prompt within %d s\n", timeoutSeconds);
        save();
    });
    session.Run();
    return result;
}
