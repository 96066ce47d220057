// The terminal control in a real Qt widget on the offscreen platform, bound to a
// com port on a pseudo-terminal: key events typed with QTest reach the far end,
// received text shows in the widget's pixels, the clipboard goes both ways.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "QtHostTestSupport.h"
#include "comm/AdPort.h"
#include "qt/QtApplication.h"
#include "qt/QtWindowHost.h"
#include "support/VirtualSerialPort.h"
#include "terminal/ADTrmEmu.h"
#include "vt100/ADTrmVT100.h"

namespace velmora {
namespace {

using test::VirtualSerialPort;
using test::VirtualSerialPorts;

class QtTerminal : public ::testing::Test {
  protected:
    QtTerminal() {
        port_ = new TApdComPort(&form_);
        port_->SetComNumber(4);
        port_->SetAutoOpen(false);
        term_ = new TAdTerminal(&form_);
        term_->SetComPort(port_);
        term_->SetBorderStyle(bsNone);  // the client area is the whole widget
        auto host = std::make_unique<TQtWindowHost>();
        host_ = host.get();
        term_->SetWindowHost(std::move(host));
        testing::ShowHost(*host_, 640, 400);
        port_->SetOpen(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return term_->Attached(); }, 5000));
    }
    ~QtTerminal() override {
        port_->SetOpen(false);
        delete term_;
        QApplication::processEvents();
    }

    QWidget* Client() const { return host_->ClientWidget(); }
    std::string ScreenRow(int row) const {
        const TAdTerminalBuffer& b = *term_->ActiveEmulator()->Buffer();
        std::string s(reinterpret_cast<const char*>(b.RowChars(row)),
                      static_cast<std::size_t>(b.ColCount()));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // The pixels of one cell of the top row.
    QImage Cell(const QImage& picture, int col) const {
        const int w = term_->CellWidth();
        const int h = term_->CellHeight();
        return picture.copy((col - 1) * w, 0, w, h);
    }
    // Pixels that differ from the background colour.
    static int Ink(const QImage& cell, QRgb background) {
        int n = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) n += cell.pixel(x, y) != background;
        return n;
    }
    void Mouse(QEvent::Type type, int col, int row) {
        const QPointF at((col - 1) * term_->CellWidth() + 2, (row - 1) * term_->CellHeight() + 2);
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, Client()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(Client(), &e);
    }

    TQtGuiSession session_;
    VirtualSerialPorts ports_;
    VirtualSerialPort& com4_ = ports_.Add(4);
    TComponent form_;
    TApdComPort* port_ = nullptr;
    TAdTerminal* term_ = nullptr;
    TQtWindowHost* host_ = nullptr;
};

TEST_F(QtTerminal, KeyEventsReachThePortAsBytes) {
    term_->SetMouseSelect(false);  // as the main window has it
    QTest::keyClicks(Client(), "Hi there");
    QTest::keyClick(Client(), Qt::Key_Return);
    QTest::keyClick(Client(), Qt::Key_Backspace);
    // Ctrl+C as X delivers it: the character is the control code.
    QTest::sendKeyEvent(QTest::Click, Client(), Qt::Key_C, QString(QChar(3)), Qt::ControlModifier);
    QTest::keyClick(Client(), Qt::Key_Escape);
    QTest::keyClick(Client(), Qt::Key_Left);  // no character, but the cursor key's sequence
    QTest::keyClick(Client(), Qt::Key_Tab);
    EXPECT_EQ(com4_.Read(16), std::string("Hi there\r\x7f\x03\x1b\x1b[D\t"));
}

// The keys of a PC keyboard as Qt delivers them, through the control to the far end: the
// built-in TTY emulator, then the VT100 with its xterm extensions.
TEST_F(QtTerminal, PcKeysReachThePortAsXtermSendsThem) {
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* tty;
        const char* vt100;
    } keys[] = {
        {Qt::Key_Up, Qt::NoModifier, "\033[A", "\033[A"},
        {Qt::Key_Home, Qt::NoModifier, "\033[H", "\033[H"},
        {Qt::Key_Delete, Qt::NoModifier, "\033[3~", "\033[3~"},
        {Qt::Key_PageDown, Qt::NoModifier, "\033[6~", "\033[6~"},
        {Qt::Key_F10, Qt::NoModifier, "\033[21~", "\033[21~"},
        {Qt::Key_F12, Qt::NoModifier, "\033[24~", "\033[24~"},
        {Qt::Key_Right, Qt::ControlModifier, "\033[1;5C", "\033[1;5C"},
        {Qt::Key_X, Qt::AltModifier, "\033x", "\033x"},
        {Qt::Key_Plus, Qt::KeypadModifier, "+", "+"},
        {Qt::Key_F1, Qt::NoModifier, "\033OP", "\033OP"},
    };
    term_->SetMouseSelect(false);
    TAdVT100Emulator vt100;
    vt100.SetXtermExtensions(true);
    for (bool withVT100 : {false, true}) {
        if (withVT100) term_->SetEmulator(&vt100);
        for (const Key& k : keys) {
            QTest::keyClick(Client(), k.key, k.modifiers);
            const std::string expected = withVT100 ? k.vt100 : k.tty;
            EXPECT_EQ(com4_.Read(expected.size()), expected)
                << (withVT100 ? "VT100 " : "TTY ") << QTest::toString(k.key);
        }
    }
    term_->SetEmulator(nullptr);
}

TEST_F(QtTerminal, ReceivedTextShowsInTheWidget) {
    term_->SetCursorType(ctNone);  // no caret over the cells looked at
    ASSERT_TRUE(com4_.Write("Hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenRow(1) == "Hello"; }, 5000));
    const QRgb background = testing::Rgb(term_->Color());
    // The lazy display paints at a refresh tick: wait for the ink of the last letter.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Ink(Cell(testing::Grab(*host_), 5), background) > 0; }, 5000));
    const QImage picture = testing::Grab(*host_);
    for (int col = 1; col <= 5; ++col) EXPECT_GT(Ink(Cell(picture, col), background), 0) << col;
    for (int col = 6; col <= 12; ++col) EXPECT_EQ(Ink(Cell(picture, col), background), 0) << col;
    // The same letter draws the same pixels; different letters differ.
    EXPECT_EQ(Cell(picture, 3), Cell(picture, 4));  // "ll"
    EXPECT_NE(Cell(picture, 2), Cell(picture, 3));  // "e" and "l"
    EXPECT_NE(Cell(picture, 1), Cell(picture, 5));  // "H" and "o"
}

TEST_F(QtTerminal, ClipboardRoundTrip) {
    ASSERT_TRUE(com4_.Write("copy this\r\nand this"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenRow(2) == "and this"; }, 5000));
    // Dragging from row 1 column 6 to row 2 column 3 copies on release.
    Mouse(QEvent::MouseButtonPress, 6, 1);
    Mouse(QEvent::MouseMove, 3, 2);
    Mouse(QEvent::MouseButtonRelease, 3, 2);
    // Without the row's trailing blanks and without a line end after the last row.
    const QString expected = QString::fromLatin1("this\nand");  // CR LF as LF
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // Text put on the system clipboard is pasted to the port with CR LF line ends.
    QApplication::clipboard()->setText(QString::fromUtf8("caf\u00e9\nok"));
    term_->SetPasteToPort(true);
    term_->SetPasteToScreen(true);
    term_->WndProc(WM_PASTE, 0, 0);
    EXPECT_EQ(com4_.Read(8), "caf\xe9\r\nok");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenRow(3) == "ok"; }, 5000));
}

}  // namespace
}  // namespace velmora
