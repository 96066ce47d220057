// vttest, the VT100 conformance suite, drives the VT100 emulator through a pseudo-terminal:
// vttest runs on the slave side, everything it writes is fed to the emulator, the emulator's
// reports go back to it through the port, and its prompts are answered by typing keys into
// the emulator. The screen at each prompt of the cursor-movement, screen-feature,
// character-set and double-size menus is compared with its golden file in vttest/ (README.md
// there lists the screens where the emulator differs from a VT100, and why).
//
// Each screen is settled when vttest has written its prompt and waits for a key, so nothing
// here depends on timing; the waits only have a generous limit against a hung vttest.
//
// VELMORA_VTTEST_UPDATE=1 rewrites the golden files from what the emulator shows (review the
// differences before committing them). The test skips itself when vttest is not installed
// (Debian package "vttest").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

constexpr const char* kVttest = "/usr/bin/vttest";
constexpr auto kPromptLimit = std::chrono::seconds(20);

// The port of the emulator is the pty's master side: what the emulator sends, vttest reads.
class PtyPort : public test::FakePort {
  public:
    explicit PtyPort(int fd) : fd_(fd) {}
    void SendChar(std::uint8_t ch) override { Write(reinterpret_cast<const char*>(&ch), 1); }
    void SendString(std::string_view s) override { Write(s.data(), s.size()); }

  private:
    void Write(const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            ASSERT_GT(w, 0) << "write to the pty: " << std::strerror(errno);
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    int fd_;
};

class VttestSession {
  public:
    VttestSession() {
        struct winsize ws {};
        ws.ws_row = 24;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            // The line speed is part of what vttest prints: fix it.
            struct termios t;
            if (tcgetattr(0, &t) == 0) {
                cfsetispeed(&t, B9600);
                cfsetospeed(&t, B9600);
                tcsetattr(0, TCSANOW, &t);
            }
            setenv("TERM", "vt100", 1);
            unsetenv("LINES");
            unsetenv("COLUMNS");
            execl(kVttest, "vttest", static_cast<char*>(nullptr));
            _exit(127);
        }
        port_ = std::make_unique<PtyPort>(master_);
        port_->primary = &rig_.term;
        rig_.term.port = port_.get();
    }
    ~VttestSession() {
        if (pid_ > 0) {
            // vttest stays blocked on its terminal after the last screen; it is ours to end.
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool Started() const { return pid_ > 0 && master_ >= 0; }

    // Feeds vttest's output to the emulator until it ends with one of the prompts; returns
    // the prompt seen, or an empty text when vttest stopped or the limit passed.
    std::string WaitForPrompt() {
        static const std::vector<std::string> kPrompts = {"Push <RETURN>",
                                                          "Enter choice number (0 - 12): "};
        std::string tail;
        const auto deadline = std::chrono::steady_clock::now() + kPromptLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            struct pollfd p {
                master_, POLLIN, 0
            };
            const int r = poll(&p, 1, 200);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return "";
            rig_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
            tail.append(buf, static_cast<std::size_t>(n));
            if (tail.size() > 256) tail.erase(0, tail.size() - 256);
            for (const std::string& prompt : kPrompts)
                if (tail.size() >= prompt.size() &&
                    tail.compare(tail.size() - prompt.size(), prompt.size(), prompt) == 0)
                    return prompt;
        }
        return "";
    }

    // Types keys into the emulator, which sends them to vttest.
    void Type(std::string_view keys) {
        for (char c : keys) {
            char key = c;
            rig_.emu.KeyPress(key);
        }
    }

    test::VT100Rig& Rig() { return rig_; }

  private:
    test::VT100Rig rig_;
    std::unique_ptr<PtyPort> port_;
    int master_ = -1;
    pid_t pid_ = -1;
};

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Vttest, MenusMatchTheirGoldenScreens) {
    if (access(kVttest, X_OK) != 0)
        GTEST_SKIP() << "vttest is not installed (apt-get install vttest)";
    const bool update = std::getenv("VELMORA_VTTEST_UPDATE") != nullptr;
    VttestSession session;
    ASSERT_TRUE(session.Started());
    // vttest asks for the device attributes first; the emulator answers by itself.
    ASSERT_EQ(session.WaitForPrompt(), "Enter choice number (0 - 12): ");

    struct Menu {
        const char* key;
        const char* name;
    } menus[] = {{"1", "cursor"}, {"2", "screen"}, {"3", "charsets"}, {"4", "double"}};
    for (const Menu& menu : menus) {
        session.Type(std::string(menu.key) + "\r");
        for (int screen = 1;; ++screen) {
            const std::string prompt = session.WaitForPrompt();
            ASSERT_FALSE(prompt.empty()) << menu.name << " screen " << screen << ": no prompt";
            if (prompt != "Push <RETURN>") break;  // back at the main menu
            ASSERT_LT(screen, 40) << menu.name << ": the menu does not end";
            // NAME.txt shows what a VT100 shows; NAME.differs.txt is a screen where the
            // emulator is known to differ (README.md says where and why). Both pin it down.
            char name[64];
            std::snprintf(name, sizeof name, "%s-%02d", menu.name, screen);
            const std::string base = std::string(VTTEST_GOLDEN_DIR) + "/" + name;
            std::string path = base + ".txt";
            if (access((base + ".differs.txt").c_str(), F_OK) == 0) path = base + ".differs.txt";
            const std::string shown = test::Snapshot(session.Rig());
            if (update) {
                std::ofstream(path, std::ios::binary) << shown;
            } else {
                EXPECT_EQ(shown, ReadFile(path)) << name;
            }
            session.Type("\r");
        }
    }
}

}  // namespace
}  // namespace velmora
