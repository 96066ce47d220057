// The terminal control bound to a com port that opens a pseudo-terminal: bytes
// written at the far end reach the screen, typed and pasted characters reach the far
// end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "comm/AdExcept.h"
#include "comm/AdPort.h"
#include "support/VirtualSerialPort.h"
#include "terminal/TerminalControlSupport.h"

namespace velmora {
namespace {

using test::CellHost;
using test::Drain;
using test::RecordingEmulator;
using test::VirtualSerialPort;
using test::VirtualSerialPorts;

// Waits for another thread's work to show (the dispatch thread filling the queue),
// without handling this thread's messages.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class TerminalOnPort : public testing::Test {
  protected:
    TerminalOnPort() {
        previousBackend_ = Application().SetBackend(backend_);
        port_ = new TApdComPort(&form_);
        port_->SetComNumber(3);
        port_->SetAutoOpen(false);
        port_->SetBaud(9600);
        term_ = new TAdTerminal(&form_);
        term_->SetComPort(port_);
        auto h = std::make_unique<CellHost>(640, 384);
        host_ = h.get();
        term_->SetWindowHost(std::move(h));
        term_->RefreshTimer()->SetEnabled(false);
        Drain();
    }
    ~TerminalOnPort() override {
        port_->SetOpen(false);
        Drain();
        Application().SetBackend(previousBackend_);
    }

    void OpenPort() {
        port_->SetOpen(true);
        // A close asked for while the dispatch thread was still delivering finishes
        // once its threads have ended; the reopen follows then, not at once.
        ASSERT_TRUE(PumpMessagesUntil([&] { return port_->State() == cpsOpen; }, 5000));
        Drain();  // WM_TERMATTACH
    }
    std::string ScreenRow(int row) {
        const TAdTerminalBuffer& b = *term_->ActiveEmulator()->Buffer();
        std::string s(reinterpret_cast<const char*>(b.RowChars(row)),
                      static_cast<std::size_t>(b.ColCount()));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    bool ScreenShows(int row, const std::string& text) {
        return PumpMessagesUntil([&] { return ScreenRow(row) == text; }, 5000);
    }
    void Type(const std::string& chars) {
        for (char c : chars) {
            char k = c;
            term_->HostKeyPress(k);
        }
    }

    VirtualSerialPorts ports_;
    VirtualSerialPort& com3_ = ports_.Add(3);
    std::shared_ptr<HeadlessApplicationBackend> backend_ =
        std::make_shared<HeadlessApplicationBackend>();
    std::shared_ptr<ApplicationBackend> previousBackend_;
    TComponent form_;
    TApdComPort* port_ = nullptr;
    TAdTerminal* term_ = nullptr;
    CellHost* host_ = nullptr;
    bool announced_ = false;
};

TEST_F(TerminalOnPort, AttachesWhenThePortOpensAndAgainAfterAReopen) {
    EXPECT_EQ(port_->PrimaryTerminal(), term_);
    EXPECT_EQ(port_->PortUsers(), std::vector<HWND>{term_->Handle()});
    EXPECT_FALSE(term_->Attached());
    EXPECT_TRUE(term_->AttachPending());  // the port is closed: its WM_PORTOPEN will come

    term_->DisplayString("a\r\nb\r\nc");
    Drain();
    EXPECT_EQ(term_->ActiveEmulator()->Buffer()->CursorRow(), 3);
    OpenPort();
    EXPECT_TRUE(term_->Attached());
    EXPECT_FALSE(term_->AttachPending());
    EXPECT_EQ(term_->ActiveEmulator()->Buffer()->CursorRow(), 1);  // nothing cleared
    ASSERT_TRUE(com3_.Write("Hello"));
    EXPECT_TRUE(ScreenShows(1, "aHello"));

    port_->SetOpen(false);  // WM_PORTCLOSING, WM_PORTCLOSE
    EXPECT_FALSE(term_->Attached());
    EXPECT_TRUE(term_->AttachPending());
    term_->DisplayString("\r\n\r\nxxxxxx");  // the cursor to column 7
    Drain();
    OpenPort();
    EXPECT_TRUE(term_->Attached());
    EXPECT_EQ(term_->ActiveEmulator()->Buffer()->CursorRow(), 1);
    ASSERT_TRUE(com3_.Write("!"));
    EXPECT_TRUE(ScreenShows(1, "aHello!"));
}

// A scroll bar coming or going makes the window anew; the port stays attached and
// the next bytes go on where the cursor was, not over the first row.
TEST_F(TerminalOnPort, AWindowMadeAnewKeepsTheCursorAndTheBinding) {
    OpenPort();
    ASSERT_TRUE(com3_.Write("one\r\ntwo\r\nthree"));
    ASSERT_TRUE(ScreenShows(3, "three"));
    const int recreated = host_->RecreateCount();
    host_->Recreate();
    Drain();
    EXPECT_EQ(host_->RecreateCount(), recreated + 1);
    EXPECT_TRUE(term_->Attached());
    EXPECT_EQ(port_->PortUsers(), std::vector<HWND>{term_->Handle()});
    EXPECT_EQ(term_->ActiveEmulator()->Buffer()->CursorRow(), 3);
    ASSERT_TRUE(com3_.Write("!"));
    EXPECT_TRUE(ScreenShows(3, "three!"));
    EXPECT_EQ(ScreenRow(1), "one");
}

TEST_F(TerminalOnPort, InactiveReadsNothingAndAttachesAtOnceWhenActivated) {
    term_->SetActive(false);
    EXPECT_FALSE(term_->AttachPending());
    // Told through the port's own window, which may still be answering while the
    // fixture closes the port: the flag must outlive this body.
    port_->SetOnTriggerAvail([this](TComponent*, std::uint16_t) { announced_ = true; });
    OpenPort();
    EXPECT_FALSE(term_->Attached());
    ASSERT_TRUE(com3_.Write("unseen"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return announced_; }, 5000));  // the port has them
    Drain();
    EXPECT_EQ(term_->QueuedBytes(), 0u);
    EXPECT_EQ(ScreenRow(1), "");

    term_->SetActive(true);  // the port is open: attach at once
    Drain();
    EXPECT_TRUE(term_->Attached());
    ASSERT_TRUE(com3_.Write("seen"));
    EXPECT_TRUE(
        PumpMessagesUntil([&] { return ScreenRow(1).find("seen") != std::string::npos; }, 5000));
    term_->SetActive(false);
    EXPECT_FALSE(term_->Attached());
}

TEST_F(TerminalOnPort, AttachWaitsForALoadingPortAndNeedsAPort) {
    term_->SetActive(false);
    OpenPort();
    port_->BeginLoading();
    term_->SetActive(true);
    MSG m;
    ASSERT_TRUE(PeekMessage(m));
    ASSERT_EQ(m.message, WM_TERMATTACH);
    DispatchMessage(m);
    EXPECT_FALSE(term_->Attached());
    ASSERT_TRUE(PeekMessage(m));  // tried again by a fresh message
    ASSERT_EQ(m.message, WM_TERMATTACH);
    port_->Loaded();
    DispatchMessage(m);
    EXPECT_TRUE(term_->Attached());

    // Without a port the attach does nothing; given one, it attaches normally.
    TAdTerminal lone;
    lone.SetWindowHost(std::make_unique<CellHost>(640, 384));
    SendMessage(lone.Handle(), WM_TERMATTACH, 0, 0);
    EXPECT_FALSE(lone.Attached());
    lone.SetComPort(port_);
    Drain();
    EXPECT_TRUE(lone.Attached());
    EXPECT_EQ(port_->PrimaryTerminal(), term_);
}

TEST_F(TerminalOnPort, ArrivalsWaitingTogetherCostOneDataMessage) {
    OpenPort();
    ASSERT_TRUE(com3_.Write("abc"));
    ASSERT_TRUE(WaitFor([&] { return term_->QueuedBytes() == 3; }));
    ASSERT_TRUE(com3_.Write("def"));
    ASSERT_TRUE(WaitFor([&] { return term_->QueuedBytes() == 6; }));
    // Two notifications (at least) while the GUI thread was busy elsewhere: the
    // first posted WM_TERMDATA, the later ones joined the bytes it takes.
    // The dispatch thread counts its WM_TERMDATA as on its way a moment before it
    // posts it, so the queue can show the bytes while the message is not there yet:
    // handle messages until the queue has been taken.
    auto dataMessages = [&] {
        std::vector<int> lazyBytes;
        EXPECT_TRUE(WaitFor([&] {
            MSG m;
            while (PeekMessage(m)) {
                DispatchMessage(m);
                if (m.message == WM_TERMDATA) lazyBytes.push_back(term_->LazyBytes());
            }
            return term_->QueuedBytes() == 0;
        }));
        return lazyBytes;
    };
    EXPECT_EQ(dataMessages(), std::vector<int>{6});
    EXPECT_EQ(ScreenRow(1), "abcdef");

    // Once taken, the next arrival is told again, and a local write joining it
    // rides on the same message.
    ASSERT_TRUE(com3_.Write("g"));
    ASSERT_TRUE(WaitFor([&] { return term_->QueuedBytes() == 1; }));
    term_->DisplayString("h");
    EXPECT_EQ(dataMessages(), std::vector<int>{8});
    EXPECT_EQ(ScreenRow(1), "abcdefgh");
}

TEST_F(TerminalOnPort, WhileTheLazyDisplayTicksTheTickTakesSmallArrivals) {
    OpenPort();
    // The refresh tick runs (here by hand, as often as it can): a small arrival
    // waits for it instead of waking the window with a WM_TERMDATA.
    int dataMessages = 0;
    auto tickAndDrain = [&] {
        term_->RefreshTimerTick();
        MSG m;
        while (PeekMessage(m)) {
            if (m.message == WM_TERMDATA) ++dataMessages;
            DispatchMessage(m);
        }
    };
    tickAndDrain();
    ASSERT_TRUE(com3_.Write("tick"));
    EXPECT_TRUE(WaitFor([&] {
        tickAndDrain();
        return ScreenRow(1) == "tick";
    }));
    EXPECT_EQ(dataMessages, 0);

    // Painting per message, every arrival is told at once: no tick needed.
    term_->SetUseLazyDisplay(false);
    ASSERT_TRUE(com3_.Write("!"));
    EXPECT_TRUE(ScreenShows(1, "tick!"));
}

TEST_F(TerminalOnPort, TypedCharactersReachTheFarEnd) {
    OpenPort();
    term_->SetMouseSelect(false);  // as the main window has it
    Type("ab\b\r");
    EXPECT_EQ(com3_.Read(4), "ab\x7f\r");
    // Ctrl+C: the key-down goes to the emulator, the character 0x03 to the line.
    std::uint16_t key = 0x43;
    term_->HostKeyDown(key, ssCtrl, 0x002E0001);
    ASSERT_EQ(key, 0x43);
    Type("\x03");
    EXPECT_EQ(com3_.Read(1), "\x03");
    EXPECT_EQ(ScreenRow(1), "");  // full duplex: nothing shown
    term_->SetHalfDuplex(true);
    Type("hd");
    EXPECT_EQ(com3_.Read(2), "hd");
    EXPECT_EQ(ScreenRow(1), "hd");
}

TEST_F(TerminalOnPort, TypedAndPastedTextGoesOutInThePortsEncoding) {
    OpenPort();
    TAdTerminalEmulator& emulator = *term_->ActiveEmulator();
    // UTF-8: a character beyond ASCII as its UTF-8 bytes, echoed (half duplex) as itself.
    emulator.SetEncoding(TAdCharEncoding::ceUtf8);
    term_->SetHalfDuplex(true);
    EXPECT_TRUE(term_->HostKeyText(U'\u00E9', true));
    EXPECT_TRUE(term_->HostKeyText(U'\u20AC', false));
    EXPECT_EQ(com3_.Read(5), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(emulator.Buffer()->RowTextUtf8(1, 1, 2), "\xC3\xA9\xE2\x82\xAC");
    backend_->Clipboard = "\xE6\x97\xA5!";  // UTF-8 on the clipboard goes out as it is
    term_->SetPasteToPort(true);
    term_->WndProc(WM_PASTE, 0, 0);
    EXPECT_EQ(com3_.Read(4), "\xE6\x97\xA5!");
    // 8-bit: the byte of the code page as ever; a character without one is not sent,
    // and the control says so.
    emulator.SetEncoding(TAdCharEncoding::ceEightBit);
    char32_t notSent = 0;
    term_->OnCharacterNotSent = [&](TComponent*, char32_t ch) { notSent = ch; };
    EXPECT_FALSE(term_->HostKeyText(U'\u00E9', true));  // HostKeyPress sends its byte
    EXPECT_TRUE(term_->HostKeyText(U'\u65E5', false));
    EXPECT_EQ(notSent, U'\u65E5');
    Type("\xE9");
    EXPECT_EQ(com3_.Read(1), "\xE9");
}

TEST_F(TerminalOnPort, PasteToThePortToTheScreenAndBoth) {
    OpenPort();
    backend_->Clipboard = "abc";
    term_->SetPasteToPort(true);
    term_->WndProc(WM_PASTE, 0, 0);
    EXPECT_EQ(com3_.Read(3), "abc");
    Drain();
    EXPECT_EQ(ScreenRow(1), "");  // sent text is never echoed
    term_->SetHalfDuplex(true);
    backend_->Clipboard = "xyz";
    term_->SetPasteToScreen(true);
    term_->WndProc(WM_PASTE, 0, 0);
    EXPECT_EQ(term_->QueuedBytes(), 3u);  // each character queued for the screen as sent
    EXPECT_EQ(com3_.Read(3), "xyz");
    Drain();
    EXPECT_EQ(ScreenRow(1), "xyz");
    // Sending to a closed port raises the port's error out of the paste.
    port_->SetOpen(false);
    term_->SetPasteToScreen(false);
    EXPECT_THROW(term_->WndProc(WM_PASTE, 0, 0), EAPDException);
}

TEST_F(TerminalOnPort, CaptureTakesReceivedAndShownBytesButNothingIsSent) {
    const auto saved = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "capture-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(pattern.data());
    std::filesystem::current_path(dir);
    OpenPort();
    term_->SetCapture(cmOn);
    term_->DisplayString("shown\r\n");
    Drain();
    Type("k");
    EXPECT_EQ(com3_.Read(1), "k");  // the shown text was not sent before it
    ASSERT_TRUE(com3_.Write("12345"));
    EXPECT_TRUE(ScreenShows(2, "12345"));
    term_->SetCapture(cmOff);
    {
        // Closed before the folder goes: an open file cannot be removed everywhere.
        std::ifstream in(dir / "ZIDADADO.CAP", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "shown\r\n12345");
    }
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
}

// An emulator that keeps every byte it is given.
class ByteRecorder : public TAdTTYEmulator {
  public:
    void ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) override {
        bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
        TAdTTYEmulator::ProcessBlock(data, count, source);
    }
    std::string bytes;
};

TEST_F(TerminalOnPort, AStalledScreenHoldsBytesBackAndLosesNone) {
    if (test::RunningUnderWine())
        GTEST_SKIP() << "under Wine a pty's bytes move only in the dispatcher's 50 ms pass, "
                        "measured at about 6 KB/s: too slow for this stream";
    ByteRecorder emu;
    term_->SetEmulator(&emu);
    OpenPort();
    constexpr std::size_t kLimit = 4096;
    term_->SetIntakeLimit(kLimit);
    std::string sent(256 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 23);
    bool wrote = false;
    std::thread farEnd([&] { wrote = com3_.Write(sent, 30000); });

    // This thread handles no message for a while: the terminal falls behind, its
    // queue fills to the limit, and the port's buffer holds the rest back.
    const bool filled = WaitFor([&] { return term_->QueuedBytes() >= kLimit; });
    const bool heldInPort = WaitFor([&] { return port_->ActiveDispatcher()->InputCount() > 0; });
    EXPECT_LE(term_->QueuedBytes(), kLimit);

    // Catching up brings every byte, in order.
    const bool all = PumpMessagesUntil([&] { return emu.bytes.size() >= sent.size(); }, 30000);
    farEnd.join();
    EXPECT_TRUE(filled);
    EXPECT_TRUE(heldInPort);
    EXPECT_TRUE(all) << emu.bytes.size();
    EXPECT_TRUE(wrote);
    const auto diverge =
        std::mismatch(sent.begin(), sent.end(), emu.bytes.begin(), emu.bytes.end());
    EXPECT_TRUE(emu.bytes == sent) << "got " << emu.bytes.size() << " bytes, differing from byte "
                                   << (diverge.first - sent.begin());
    term_->SetEmulator(nullptr);
}

// The control goes (the window closed, a SIGTERM) while received bytes still wait for
// the screen: the capture holds every byte the port handed the control. With the lazy
// display ticking, arrivals below 64 KiB wait for the next tick, which never comes.
TEST_F(TerminalOnPort, AControlThatGoesMidStreamCapturesAllItWasHanded) {
    const auto saved = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "capture-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(pattern.data());
    std::filesystem::current_path(dir);
    ByteRecorder emu;
    term_->SetEmulator(&emu);
    OpenPort();
    term_->SetCapture(cmOn);
    std::string sent(32 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 23);
    term_->RefreshTimerTick();
    ASSERT_TRUE(com3_.Write(sent));
    // No message is handled meanwhile: all of it waits in the control's queue.
    EXPECT_TRUE(WaitFor([&] { return term_->QueuedBytes() == sent.size(); }));
    port_->SetOpen(false);
    const std::size_t handed = emu.bytes.size() + term_->QueuedBytes();
    term_->SetEmulator(nullptr);
    delete term_;
    term_ = nullptr;
    std::string captured;
    {
        std::ifstream in(dir / "ZIDADADO.CAP", std::ios::binary);
        captured.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(handed, sent.size());
    EXPECT_EQ(captured.size(), handed);
    EXPECT_TRUE(captured == sent.substr(0, captured.size()));
}

TEST_F(TerminalOnPort, ChangingPortsMovesTheBinding) {
    OpenPort();
    ASSERT_TRUE(term_->Attached());
    auto* other = new TApdComPort(&form_);
    other->SetAutoOpen(false);
    term_->SetComPort(other);
    EXPECT_FALSE(term_->Attached());
    EXPECT_TRUE(port_->PortUsers().empty());
    EXPECT_EQ(port_->PrimaryTerminal(), nullptr);
    EXPECT_EQ(other->PrimaryTerminal(), term_);
    EXPECT_EQ(other->PortUsers(), std::vector<HWND>{term_->Handle()});
    ASSERT_TRUE(com3_.Write("old port"));
    Drain();
    EXPECT_EQ(term_->QueuedBytes(), 0u);
    delete other;  // the control lets go of a port that goes away
    EXPECT_EQ(term_->ComPortComponent(), nullptr);
    EXPECT_FALSE(term_->Active());
}

TEST_F(TerminalOnPort, WindowCreationFindsThePortOfItsForm) {
    auto* found = new TAdTerminal(&form_);
    found->SetWindowHost(std::make_unique<CellHost>(640, 384));
    EXPECT_EQ(found->ComPortComponent(), port_);
    EXPECT_EQ(port_->PrimaryTerminal(), term_);  // left alone
    OpenPort();
    EXPECT_TRUE(found->Attached());
    // Both attached terminals get the same bytes.
    ASSERT_TRUE(com3_.Write("both"));
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            const auto* b = found->ActiveEmulator()->Buffer();
            return std::string(reinterpret_cast<const char*>(b->RowChars(1)), 4) == "both" &&
                   ScreenRow(1) == "both";
        },
        5000));
    delete found;  // while the port is open and attached
    ASSERT_TRUE(com3_.Write("!"));
    EXPECT_TRUE(ScreenShows(1, "both!"));
}

// Ten MiB through the pty, the dispatcher, the queue and the emulator while the GUI
// thread paints lazily: the byte count and the last lines must come out whole. Run
// under ThreadSanitizer this is the check of the hand-over between the threads.
TEST_F(TerminalOnPort, TenMebibytesStreamThroughTheControl) {
    if (test::RunningUnderWine())
        GTEST_SKIP() << "under Wine a pty's bytes move only in the dispatcher's 50 ms pass, "
                        "measured at about 6 KB/s: too slow for this stream";
    RecordingEmulator emu;
    term_->SetEmulator(&emu);
    term_->RefreshTimer()->SetEnabled(true);
    OpenPort();
    ASSERT_TRUE(term_->Attached());
    constexpr std::size_t kTotal = 10u << 20;
    std::string stream;
    stream.reserve(kTotal);
    for (int line = 0; stream.size() < kTotal; ++line) {
        char text[64];
        std::snprintf(text, sizeof text, "line %08d of the stream, some text to wrap\r\n", line);
        stream += text;
    }
    stream.resize(kTotal - 2);
    stream += "\r\n";
    std::thread writer([&] {
        for (std::size_t at = 0; at < stream.size(); at += 4096)
            ASSERT_TRUE(com3_.Write(std::string_view(stream).substr(at, 4096), 30000));
    });
    const bool all = PumpMessagesUntil([&] { return emu.processed >= kTotal; }, 120000);
    writer.join();
    EXPECT_TRUE(all) << emu.processed;
    EXPECT_EQ(emu.processed, kTotal);
    // The stream's last line sits above the cursor's empty bottom row.
    const std::size_t end = stream.size() - 2;
    const std::size_t begin = stream.rfind("\r\n", end - 1) + 2;
    std::string last = stream.substr(begin, end - begin);
    last.erase(last.find_last_not_of(' ') + 1);
    EXPECT_EQ(ScreenRow(23), last);
    EXPECT_EQ(ScreenRow(24), "");
    term_->SetEmulator(nullptr);
}

}  // namespace
}  // namespace velmora
