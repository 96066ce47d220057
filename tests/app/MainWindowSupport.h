// The main window on virtual serial ports: a private settings store and dosdevices
// folder (VirtualSerialPorts), dialogs recorded and answered by a headless backend
// (or, for the tests that want them, the real Qt dialogs answered by a timer), and
// helpers to read the settings store, the screen and the tty's line.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Main.h"
#include "platform/Application.h"
#include "platform/SettingsStore.h"
#include "qt/QtWindowHost.h"
#include "support/VirtualSerialPort.h"

namespace velmora::test {

inline constexpr const char* kSettingsKey = "Software\\Velmora\\Properties";

class MainWindowTest : public testing::Test {
  protected:
    MainWindowTest() {
        previous_ = Application().SetBackend(backend);
        SelectedCom = 0;
    }
    ~MainWindowTest() override {
        form.reset();
        QApplication::processEvents();
        Application().SetBackend(previous_);
    }

    // Builds and shows the window (its FormCreate runs in the constructor).
    void Start() {
        form = std::make_unique<TFormMain>();
        form->show();
        form->activateWindow();
        QApplication::processEvents();
    }

    void StoreCom(const std::string& text) {
        SettingsStore store;
        store.OpenKey(kSettingsKey, true);
        store.WriteString("Com", text);
    }
    std::optional<std::string> StoredCom() {
        SettingsStore store;
        if (!store.OpenKeyReadOnly(kSettingsKey) || !store.ValueExists("Com")) return std::nullopt;
        return store.ReadString("Com");
    }

    std::vector<std::string> Items() const {
        std::vector<std::string> items;
        for (int i = 0; i < form->ComboPort->count(); ++i)
            items.push_back(form->ComboPort->itemText(i).toStdString());
        return items;
    }
    std::string ComboText() const { return form->ComboPort->currentText().toStdString(); }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const MessageDialogRequest& m : backend->Messages) texts.push_back(m.text);
        return texts;
    }

    // The terminal's screen rows 1..n, trailing blanks removed, joined by '\n'.
    std::string Screen(int rows = 5) const {
        const TAdTerminalBuffer* b = form->AdTerminal1->ActiveEmulator()->Buffer();
        std::string screen;
        for (int row = 1; row <= rows; ++row) {
            const std::uint8_t* p = b->RowChars(row);
            std::string s(reinterpret_cast<const char*>(p),
                          static_cast<std::size_t>(b->ColCount()));
            s.erase(s.find_last_not_of(' ') + 1);
            if (row > 1) screen += '\n';
            screen += s;
        }
        return screen;
    }

    QWidget* TerminalWidget() const {
        return static_cast<TQtWindowHost*>(form->AdTerminal1->WindowHost())->ClientWidget();
    }

    // The user picks the entry with this text from the list (the keyboard way: the
    // arrow keys move the selection of a combo box).
    void Choose(const std::string& entry) {
        const int target = form->ComboPort->findText(QString::fromStdString(entry));
        ASSERT_GE(target, 0) << entry;
        form->ComboPort->setFocus();
        for (int guard = 0; guard < 100 && form->ComboPort->currentIndex() != target; ++guard) {
            QTest::keyClick(form->ComboPort,
                            form->ComboPort->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        }
        ASSERT_EQ(form->ComboPort->currentIndex(), target);
    }

    // The user types text at the end of the combo box's edit field, after first
    // selecting everything in it when replace is set.
    void TypeIntoCombo(const std::string& text, bool replace) {
        QLineEdit* edit = form->ComboPort->lineEdit();
        edit->setFocus();
        if (replace) edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }

    template <class Pred>
    static bool WaitFor(Pred pred, int timeoutMs = 5000) {
        return QTest::qWaitFor(pred, timeoutMs);
    }

    std::shared_ptr<HeadlessApplicationBackend> backend =
        std::make_shared<HeadlessApplicationBackend>();
    VirtualSerialPorts ports;
    std::unique_ptr<TFormMain> form;

  private:
    std::shared_ptr<ApplicationBackend> previous_;
};

// The line as the port's far end sees it (LineSettings.cpp).
struct LineSettings {
    unsigned Baud = 0;
    int DataBits = 0;
    bool Parity = true;
    bool TwoStopBits = true;
};
LineSettings ReadLine(const VirtualSerialPort& port);
// Puts the port's line in raw mode, as a device that was used before would be
// (a fresh pseudo-terminal echoes what its far end writes).
void MakeRaw(const VirtualSerialPort& port);

// Answers the Qt modal dialogs as they come up: a short polling timer hands each new
// active modal widget to the callback, which presses a button (or closes it).
class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == last_) return;
            last_ = w;
            Seen.push_back(w->metaObject()->className());
            answer_(w);
        });
        timer_.start();
    }
    std::vector<std::string> Seen;

  private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    // Guarded: a later dialog may be built where a finished one was.
    QPointer<QWidget> last_;
};

}  // namespace velmora::test
