// velmora-vdev as the run script and users run it: a shell answering on a linked
// port, the prompt after an open's purges, its link made and removed, and the probe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/VirtualSerialPort.h"

namespace {

using velmora::test::VirtualSerialPorts;

constexpr const char* kPrompt = "vdev> ";

// Reads fd until `want` has been seen or timeoutMs passes without it.
std::string ReadUntil(int fd, const std::string& want, int timeoutMs = 5000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(want) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// The tool running with the arguments given; its standard output is a pipe.
class Vdev {
  public:
    explicit Vdev(std::vector<std::string> args) {
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            // A fixed prompt, whatever user runs the test.
            ::setenv("PS1", kPrompt, 1);
            std::vector<char*> argv{const_cast<char*>(VELMORA_VDEV)};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(VELMORA_VDEV, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~Vdev() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    // The first line of output ("COMn LINK -> DEVICE"), or what came before it ended.
    std::string ReadyLine() { return ReadUntil(out_, "\n"); }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Signal(int sig) { ::kill(pid_, sig); }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Opens the port as a serial program would: raw, without becoming its terminal.
int OpenPort(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// The fixture links every COM number to a missing path; the tool must find its own
// number free.
std::string FreeLink(const VirtualSerialPorts& folder, int com) {
    const std::string link = folder.DosDevices() + "/com" + std::to_string(com);
    ::unlink(link.c_str());
    return link;
}

bool LinkExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(VelmoraVdev, ShellAnswersOnTheLinkedPortAndThePromptComesBackAfterAPurge) {
    VirtualSerialPorts folder;
    const std::string link = FreeLink(folder, 1);
    Vdev vdev({"--shell", "/bin/sh"});
    const std::string ready = vdev.ReadyLine();
    EXPECT_EQ(ready.rfind("COM1 " + link + " -> /dev/pts/", 0), 0u) << ready;

    const int port = OpenPort(link);
    EXPECT_NE(ReadUntil(port, kPrompt).find(kPrompt), std::string::npos);
    ASSERT_EQ(::write(port, "echo $((6*7))\r", 14), 14);
    const std::string answer = ReadUntil(port, std::string("42\r\n") + kPrompt);
    EXPECT_NE(answer.find(std::string("42\r\n") + kPrompt), std::string::npos) << answer;

    // The purges of an open sequence: the prompt, already shown and now thrown
    // away, is sent again, once.
    ::tcflush(port, TCIFLUSH);
    ::tcflush(port, TCOFLUSH);
    EXPECT_EQ(ReadUntil(port, kPrompt), kPrompt);
    ASSERT_EQ(::write(port, "echo x\r", 7), 7);
    EXPECT_EQ(ReadUntil(port, std::string("x\r\n") + kPrompt),
              std::string("echo x\r\nx\r\n") + kPrompt);
    ::close(port);

    vdev.Signal(SIGTERM);
    EXPECT_EQ(vdev.Wait(), 128 + SIGTERM);
    EXPECT_FALSE(LinkExists(link));
}

TEST(VelmoraVdev, RunsAProgramAndEndsWithItsStatusRemovingTheLink) {
    VirtualSerialPorts folder;
    const std::string link = FreeLink(folder, 7);
    // The program sees the port linked (and exits 9 only then).
    Vdev vdev({"--com", "7", "--shell", "/bin/sh", "--", "/bin/sh", "-c",
               "test -c \"$0\" && exit 9; exit 1", link});
    vdev.ReadyLine();
    EXPECT_EQ(vdev.Wait(), 9);
    EXPECT_FALSE(LinkExists(link));
}

TEST(VelmoraVdev, LeavesALinkThatIsAlreadyThereAlone) {
    VirtualSerialPorts folder;
    const std::string link = FreeLink(folder, 1);
    const std::string target = folder.MissingPath(1);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    Vdev vdev({"--shell", "/bin/sh"});
    EXPECT_EQ(vdev.Wait(), 1);
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), target);
}

TEST(VelmoraVdev, ProbeListsThePortsVelmoraWouldList) {
    VirtualSerialPorts ports;
    const std::string command = std::string(VELMORA_VDEV) + " --probe";
    auto run = [&](std::string& out) {
        out.clear();
        FILE* p = ::popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        const int status = ::pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run(out), 1);
    EXPECT_EQ(out, "");

    auto& com4 = ports.Add(4);
    auto& com12 = ports.Add(12);
    // COM12 held by someone else still counts, as in Velmora's list.
    const int holder = ::open(com12.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out, "COM4 " + com4.SlavePath() + "\nCOM12 " + com12.SlavePath() + " (in use)\n");
    ::ioctl(holder, TIOCNXCL);
    ::close(holder);
}

}  // namespace
