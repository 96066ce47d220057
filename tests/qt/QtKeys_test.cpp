/*
 * Feeds Qt key events to a window host and compares the calls its client receives, written as text
 * lines, with the Win32 key codes, key data and characters expected. Events go straight to the
 * client widget, so the tests choose the scan code, repeat flag and time stamp themselves. A
 * release can be held back until it is clear whether a repeat follows, which is why the tests
 * flush it or wait before they count on a key-up line.
 */
#include "qt/QtKeys.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "QtHostTestSupport.h"

namespace velmora {
namespace {

using testing::ShowHost;
using testing::TRecordingClient;

// X keycodes (evdev + 8) of the keys the cases use.
constexpr quint32 kXHome = 102 + 8;
// With NumLock off this key arrives as Qt::Key_Home, just like the Home key. The keycodes differ,
// 79 against 110, and so does the expected key data.
constexpr quint32 kXKeypad7 = 71 + 8;
// Keycode 104, against 36 for the main Enter. Both must give scan code 0x1C in the key data, with
// the extended bit set for the keypad one only.
constexpr quint32 kXKeypadEnter = 96 + 8;
constexpr quint32 kXReturn = 28 + 8;
constexpr quint32 kXA = 30 + 8;

class QtKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.SetClient(&client_);
        ShowHost(host_, 100, 50);
    }
    void Send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scan,
              const QString& text, bool autoRepeat = false, unsigned long timestamp = 0) {
        // A scan of 0 stands for an event without a native code, so the host has only the Qt key
        // and the modifiers to go by. The native virtual key and native modifiers are always 0
        // here.
        QKeyEvent e(type, key, mods, scan, 0, 0, text, autoRepeat);
        e.setTimestamp(timestamp);
        // sendEvent delivers before it returns and leaves the event with the caller, so a local
        // object will do and the lines for a press can be checked at once.
        QCoreApplication::sendEvent(host_.ClientWidget(), &e);
    }
    void Press(int key, Qt::KeyboardModifiers mods, quint32 scan, const QString& text) {
        Send(QEvent::KeyPress, key, mods, scan, text);
    }

    // Declared before host_ and therefore destroyed after it, so the host still has its client
    // while it is being torn down.
    TRecordingClient client_;
    TQtWindowHost host_;
};

TEST_F(QtKeysTest, KeyPressesBecomeVirtualKeysWithKeyDataAndWindows1252Characters) {
    struct Case {
        const char* What;
        int Key;
        Qt::KeyboardModifiers Mods;
        quint32 Scan;
        QString Text;
        // The characters do not simply follow Text. Ctrl+C gives 0x03 even without text,
        // Ctrl+Enter gives 0x0A although the text is a carriage return, and Delete and Alt+x give
        // none. An accented letter with no virtual key gives its character alone, and one outside
        // the code page gives nothing.
        std::vector<std::string> Expected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
    // Key data follows WM_KEYDOWN: repeat count in the low word, scan code in bits 16 to 23,
    // extended key in bit 24, Alt in bit 29. Arrow up is 0x01480001, that is count 1, scan code
    // 0x48, extended; keypad 8 has the same scan code without bit 24, 0x00480001. Alt+x sets bit
    // 29, 0x202D0001. The shift value adds 1 for Shift, 2 for Alt and 4 for Ctrl, so Ctrl+Alt is
    // 6.
    const Case cases[] = {
        {"main Enter",
         Qt::Key_Return,
         none,
         0,
         "\r",
         {"down 0x0D shift 0 data 0x001C0001", "char 0x0D"}},
        {"keypad Enter",
         Qt::Key_Enter,
         pad,
         0,
         "\r",
         {"down 0x0D shift 0 data 0x011C0001", "char 0x0D"}},
        {"main Enter, X",
         Qt::Key_Return,
         none,
         kXReturn,
         "\r",
         {"down 0x0D shift 0 data 0x001C0001", "char 0x0D"}},
        {"keypad Enter, X",
         Qt::Key_Enter,
         pad,
         kXKeypadEnter,
         "\r",
         {"down 0x0D shift 0 data 0x011C0001", "char 0x0D"}},
        {"arrow up", Qt::Key_Up, none, 0, "", {"down 0x26 shift 0 data 0x01480001"}},
        {"keypad 8, NumLock off", Qt::Key_Up, pad, 0, "", {"down 0x26 shift 0 data 0x00480001"}},
        {"Home", Qt::Key_Home, none, 0, "", {"down 0x24 shift 0 data 0x01470001"}},
        {"keypad 7, NumLock off", Qt::Key_Home, pad, 0, "", {"down 0x24 shift 0 data 0x00470001"}},
        {"Home, X", Qt::Key_Home, none, kXHome, "", {"down 0x24 shift 0 data 0x01470001"}},
        {"keypad 7, NumLock off, X",
         Qt::Key_Home,
         pad,
         kXKeypad7,
         "",
         {"down 0x24 shift 0 data 0x00470001"}},
        {"keypad 7, NumLock on",
         Qt::Key_7,
         pad,
         0,
         "7",
         {"down 0x67 shift 0 data 0x00470001", "char 0x37"}},
        {"keypad 5, NumLock off", Qt::Key_Clear, pad, 0, "", {"down 0x0C shift 0 data 0x004C0001"}},
        {"keypad /",
         Qt::Key_Slash,
         pad,
         0,
         "/",
         {"down 0x6F shift 0 data 0x01350001", "char 0x2F"}},
        {"F5", Qt::Key_F5, none, 0, "", {"down 0x74 shift 0 data 0x003F0001"}},
        {"F12", Qt::Key_F12, none, 0, "", {"down 0x7B shift 0 data 0x00580001"}},
        {"NumLock", Qt::Key_NumLock, none, 0, "", {"down 0x90 shift 0 data 0x01450001"}},
        {"letter a", Qt::Key_A, none, kXA, "a", {"down 0x41 shift 0 data 0x001E0001", "char 0x61"}},
        {"Shift+a",
         Qt::Key_A,
         Qt::ShiftModifier,
         0,
         "A",
         {"down 0x41 shift 1 data 0x001E0001", "char 0x41"}},
        {"Ctrl+C",
         Qt::Key_C,
         Qt::ControlModifier,
         0,
         "\x03",
         {"down 0x43 shift 4 data 0x002E0001", "char 0x03"}},
        {"Ctrl+C without text",
         Qt::Key_C,
         Qt::ControlModifier,
         0,
         "",
         {"down 0x43 shift 4 data 0x002E0001", "char 0x03"}},
        {"Ctrl+Enter",
         Qt::Key_Return,
         Qt::ControlModifier,
         0,
         "\r",
         {"down 0x0D shift 4 data 0x001C0001", "char 0x0A"}},
        {"Alt+x", Qt::Key_X, Qt::AltModifier, 0, "x", {"down 0x58 shift 2 data 0x202D0001"}},
        {"Delete", Qt::Key_Delete, none, 0, "\x7f", {"down 0x2E shift 0 data 0x01530001"}},
        {"Backspace",
         Qt::Key_Backspace,
         none,
         0,
         "\b",
         {"down 0x08 shift 0 data 0x000E0001", "char 0x08"}},
        {"Escape",
         Qt::Key_Escape,
         none,
         0,
         "\x1b",
         {"down 0x1B shift 0 data 0x00010001", "char 0x1B"}},
        {"euro sign",
         Qt::Key_E,
         Qt::ControlModifier | Qt::AltModifier,
         0,
         QString(QChar(0x20AC)),
         {"down 0x45 shift 6 data 0x20120001", "char 0x80"}},
        {"e acute", Qt::Key_Eacute, none, 0, QString(QChar(0xE9)), {"char 0xE9"}},
        {"a character Windows-1252 lacks", Qt::Key_unknown, none, 0, QString(QChar(0x3B1)), {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        client_.Keys.clear();
        Press(k.Key, k.Mods, k.Scan, k.Text);
        EXPECT_EQ(client_.Keys, k.Expected);
        Send(QEvent::KeyRelease, k.Key, k.Mods, k.Scan, k.Text);
        // Brings out a release that is still held back, so that it cannot turn up among the lines
        // of the next case. The key-up line itself is not compared; the clear at the top of the
        // loop drops it.
        host_.FlushKeyRelease();
    }
}

TEST_F(QtKeysTest, AHeldKeyRepeatsWithBit30AndNoKeyUpInBetween) {
    // As X sends it: each repeat is a release and a press with the same scan code
    // and time stamp.
    Send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kXA, "a", false, 100);
    // The press that follows carries the same time, 600, so the two count as one repeat: no key-up
    // line, and a key-down with bit 30 added, 0x001E0001 becoming 0x401E0001.
    Send(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, kXA, "a", false, 600);
    Send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kXA, "a", false, 600);
    Send(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, kXA, "a", false, 633);
    Send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kXA, "a", false, 633);
    // The real release: nothing pairs with it, and it comes through a moment later.
    Send(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, kXA, "a", false, 650);
    // The wait runs the event loop, which lets the held release come through by itself. Keys
    // already has lines from the presses above, so back() is valid.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client_.Keys.back() == "up 0x41"; }, 2000));
    // Repeats Qt recognises itself.
    Send(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, 0, "", false, 700);
    // This pair is marked as auto-repeat. The release again leaves no line, and the press turns
    // 0x01480001 into 0x41480001.
    Send(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, 0, "", true, 750);
    Send(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, 0, "", true, 750);
    Send(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, 0, "", false, 800);
    // Delivers the release at once, so that "up 0x26" comes before the next key-down.
    host_.FlushKeyRelease();
    // A new stroke of the same key is not a repeat.
    Send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kXA, "a", false, 900);
    const std::vector<std::string> expected = {
        "down 0x41 shift 0 data 0x001E0001",
        "char 0x61",
        "down 0x41 shift 0 data 0x401E0001",
        "char 0x61",
        "down 0x41 shift 0 data 0x401E0001",
        "char 0x61",
        "up 0x41",
        "down 0x26 shift 0 data 0x01480001",
        "down 0x26 shift 0 data 0x41480001",
        "up 0x26",
        "down 0x41 shift 0 data 0x001E0001",
        "char 0x61",
    };
    EXPECT_EQ(client_.Keys, expected);
}

TEST_F(QtKeysTest, AConsumedKeyGivesNoCharacterAndTabStaysWithTheControl) {
    // Keyboard focus needs an active window, and activation can arrive later than the call that
    // asked for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_.Widget()));
    host_.SetFocus();
    // Only the key-down is consumed: the character disappears, but the key-up still arrives.
    client_.ConsumeKey = VK_RETURN;
    QTest::keyClick(host_.ClientWidget(), Qt::Key_Return);
    // Qt would normally use Tab to move the focus to another widget. The recorded character 0x09
    // and the focus check at the end show that the host keeps both the key and the focus.
    QTest::keyClick(host_.ClientWidget(), Qt::Key_Tab);
    // No key press follows the release of Tab, so it is flushed here instead of waited for.
    host_.FlushKeyRelease();
    const std::vector<std::string> expected = {
        "down 0x0D shift 0 data 0x001C0001",
        "up 0x0D",
        "down 0x09 shift 0 data 0x000F0001",
        "char 0x09",
        "up 0x09",
    };
    EXPECT_EQ(client_.Keys, expected);
    EXPECT_TRUE(host_.Focused());
}

}  // namespace
}  // namespace velmora
