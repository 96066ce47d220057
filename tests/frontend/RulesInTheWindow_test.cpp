// Rules and hints in the window over a real pty: a rule that highlights a line and
// replies, a rule on a closed port, the VT100 hint, the speed hint and its finder's
// score on recorded streams, and rules kept per port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "frontend/BaudFinder.h"
#include "frontend/FakeMainWindowView.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainWindow.h"
#include "frontend/RuleStore.h"
#include "platform/Application.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "support/VirtualSerialPort.h"
#include "terminal/ADTrmEmu.h"

namespace velmora::test {
namespace {

// Runs done many times, so a condition that does work, as the one in Read does, must carry its
// progress from call to call. At the deadline it is asked once more, so a late success still
// counts.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        // Pumping in 5 ms slices returns to the loop regularly, where the condition and the
        // deadline are checked again.
        PumpMessagesUntil(done, 5);
    }
    return true;
}

// A view that answers the rules dialog as a test says and keeps the notifications.
class TRulesView : public TFakeMainWindowView {
  public:
    void Notify(const std::string& title, const std::string& text) override {
        Notes.push_back(title + ": " + text);
    }
    // Records what the dialog was given, then hands out the next queued answer. With the queue
    // empty it returns nullopt, so a window that asks again after bad rules cannot loop for ever.
    std::optional<std::string> EditRules(const std::string&, const std::string& text,
                                         const std::string& errors) override {
        Shown.push_back(text);
        ShownErrors.push_back(errors);
        if (Answers.empty()) return std::nullopt;
        std::string answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
    std::vector<std::string> Notes;
    // Grows in step with ShownErrors: the same index in both is the same showing of the dialog.
    std::vector<std::string> Shown;
    std::vector<std::string> ShownErrors;
    std::vector<std::string> Answers;
};

class RulesInTheWindow : public ::testing::Test {
  protected:
    RulesInTheWindow() {
        Application().SetTitle(UniqueRunName("VelmoraRules"));
    }
    // The window uses the form's components and the view, so it is destroyed before the form, and
    // both before the members declared above them.
    ~RulesInTheWindow() override {
        window.reset();
        form.reset();
    }
    // Tests add their virtual port before calling this, because the window opens its port on
    // starting. It returns void because ASSERT_TRUE requires that.
    void Start() {
        form = std::make_unique<TComponent>(nullptr);
        const TMainFormComponents parts = LoadMainFormComponents(form.get());
        terminal = parts.Terminal;
        port = parts.ComPort;
        terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
        window = std::make_unique<TMainWindow>(*form, *terminal, *port, view, TCommandLine{});
        window->Start();
        ASSERT_TRUE(PumpUntil([&] { return port->Open() && terminal->Attached(); }));
    }
    // Each try asks for just the bytes still lacking, and messages are pumped between tries so the
    // window can send. On a timeout the short string is returned, and the caller's comparison
    // shows what did arrive.
    std::string Read(VirtualSerialPort& com, std::size_t n) {
        std::string got;
        PumpUntil([&] {
            got += com.Read(n - got.size(), 1);
            return got.size() >= n;
        });
        return got;
    }

    VirtualSerialPorts ports;
    TRulesView view;
    std::unique_ptr<TComponent> form;
    // Null until Start, then pointing at components loaded into form; not to be used after form is
    // reset.
    TAdTerminal* terminal = nullptr;
    TApdComPort* port = nullptr;
    std::unique_ptr<TMainWindow> window;
};

TEST_F(RulesInTheWindow, ARuleSplitOverReadsHighlightsItsLineRepliesAndNotifiesOnce) {
    VirtualSerialPort& com = ports.Add(4);
    Start();
    // The dialog: a bad line first (told with its number), then the rules.
    view.Answers = {"[x] boot | text \"rst:0x\" | oops",
                    "[x] boot | text \"rst:0x\" | highlight red; reply \"reset\\r\"; notify\n"
                    "[x] cts | cts rises | notify\n"};
    // One call shows the dialog twice: the first answer has an action that does not exist, so the
    // window asks again with the error, and the second answer is accepted.
    window->EditRules();
    ASSERT_EQ(2u, view.Shown.size());
    EXPECT_NE(std::string::npos, view.ShownErrors[1].find("line 1: unknown action"))
        << view.ShownErrors[1];
    ASSERT_EQ(2u, window->Rules().size());

    ASSERT_TRUE(com.Write("booting\r\nets Jun  8 2016 rs"));
    // The condition is never true, so this pumps for the full 30 ms, giving the window time to
    // read "rs" before the rest of "rst:0x" is sent.
    PumpMessagesUntil([] { return false; }, 30);
    ASSERT_TRUE(com.Write("t:0x1 (POWERON_RESET)\r\nnext line\r\n"));
    // The rule's text holds a backslash and an r; the port must receive a real carriage return,
    // which makes six bytes.
    EXPECT_EQ("reset\r", Read(com, 6));
    ASSERT_TRUE(PumpUntil([&] { return !view.Notes.empty(); }));
    EXPECT_NE(std::string::npos, view.Notes[0].find("boot")) << view.Notes[0];
    ASSERT_TRUE(PumpUntil([&] { return terminal->RuleHighlights() == 1; }));
    // The highlight is on the line that holds the match.
    const TAdTerminalBuffer* b = terminal->ActiveEmulator()->Buffer();
    bool marked = false;
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(b->ColCount()));
    for (int row = 1; row <= b->RowCount(); ++row) {
        // The array is reused for each row, so it is cleared first to keep one row's marks out of
        // the next.
        std::fill(marks.begin(), marks.end(), 0);
        if (!terminal->RowFindMarks(row, marks.data(), b->ColCount())) continue;
        const std::string text(reinterpret_cast<const char*>(b->RowChars(row)),
                               static_cast<std::size_t>(b->ColCount()));
        EXPECT_NE(std::string::npos, text.find("rst:0x1")) << text;
        // The match starts at column 16, after "ets Jun  8 2016 ", so a mark in column 0 shows
        // that more than the matched text is coloured.
        EXPECT_EQ(fmRuleFirst + 0, marks[0]);  // red, the whole line
        marked = true;
    }
    // Without this, a screen with no marked row would skip every check in the loop and pass.
    EXPECT_TRUE(marked);
    // Stored with the port: a new window finds them.
    EXPECT_NE(std::string::npos, ReadPortRules(4).find("rst:0x"));
}

TEST_F(RulesInTheWindow, AVt100DeviceOnATtyPortGetsItsHintOnceAndTheButtonSwitches) {
    VirtualSerialPort& com = ports.Add(5);
    Start();
    ASSERT_TRUE(
        com.Write("\x1b[0;32mI (312) boot: ok\x1b[0m\r\n\x1b[1;31mE (400) wifi\x1b[0m\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return !view.Status.Hint.empty(); }, 5000));
    EXPECT_EQ("This device sends VT100/ANSI sequences — switch to VT100", view.Status.Hint);
    EXPECT_EQ("Switch to VT100", view.Status.HintButton);
    // One click does three things checked below: switches the emulation, clears the hint and
    // records it as dismissed for this port.
    window->HintClicked();
    EXPECT_TRUE(view.Actions.Vt100);
    EXPECT_TRUE(view.Status.Hint.empty());
    EXPECT_TRUE(IsHintDismissed(5, "vt100")) << "shown once per port";
}

TEST_F(RulesInTheWindow, GarbageAtTheWrongSpeedOffersTheFinder) {
    VirtualSerialPort& com = ports.Add(6);
    Start();
    std::string garbage;
    // Multiplying by 37 steps through all 32 control codes in turn, from 11 to 16 and on. Where
    // the result is 13, first at i = 26, a 1 is sent instead, so the stream has no carriage return
    // and no printable byte.
    for (int i = 0; i < 400; ++i)
        garbage += static_cast<char>((i * 37 + 11) % 32 == 13 ? 1 : (i * 37 + 11) % 32);
    ASSERT_TRUE(com.Write(garbage));
    ASSERT_TRUE(PumpUntil([&] { return !view.Status.Hint.empty(); }, 5000));
    EXPECT_EQ("Wrong speed? — find it", view.Status.Hint);
    // Declining the hint must be remembered for the port just as clicking it is.
    window->HintDismissed();
    EXPECT_TRUE(IsHintDismissed(6, "speed"));
    EXPECT_TRUE(view.Status.Hint.empty());
}

TEST(BaudFinderScore, TextReadsHighAndTheWrongSpeedLow) {
    // The degree sign is two bytes in UTF-8. Counted as not text, they would pull a plain share of
    // these 59 bytes down to about 0.97, below the 0.99 asked for.
    const std::string log = "I (312) cpu_start: Starting scheduler on PRO CPU.\r\n23 °C\r\n";
    std::string wrong;  // what 115200 looks like at 9600: few bytes, most not text
    for (const unsigned char c : {0x80, 0x00, 0xF8, 0x78, 0x00, 0x80, 0xE0, 0x1E, 0x06, 0xFE})
        wrong += static_cast<char>(c);
    EXPECT_GT(TextScore(log, 0), 0.99);
    EXPECT_LT(TextScore(wrong, 0), 0.4);
    EXPECT_LT(TextScore(log, 20), TextScore(log, 0)) << "line errors count against a rate";
    // No bytes score 0, so a rate at which nothing arrives does not look like a good one.
    EXPECT_EQ(0, TextScore("", 0));
}

}  // namespace
}  // namespace velmora::test
