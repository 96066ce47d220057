/*
 * Runs a callable in a forked child that has shed root, and turns the way the child ended into an
 * outcome. The child reports only through its exit status, so what the check changes in memory
 * never reaches the caller. The parent polls until the child ends or the deadline passes, then
 * tells a refused drop from a hang, a death by signal and a normal exit.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmora::test {

namespace {

constexpr int kCannotDrop = 126;

}  // namespace

UnprivilegedOutcome RunUnprivileged(const std::function<int()>& check, int timeoutMs) {
    UnprivilegedOutcome outcome;
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* nobody = getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    const bool root = geteuid() == 0;
    const pid_t child = fork();
    if (child < 0) {
        outcome.why = "fork failed";
        return outcome;
    }
    if (child == 0) {
        // The groups go first, because a process that has given up root with setuid may no longer
        // change them.
        if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
                     geteuid() == 0)) {
            _exit(kCannotDrop);
        }
        // _exit skips the exit handlers and stdio buffers inherited from the parent. A check must
        // not return 126, which the parent reads as a refused drop.
        _exit(check() & 0x7F);
    }
    // Polled with a deadline so that a stuck child cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            outcome.ran = true;  // a hang is the check's failure, not a reason to skip
            outcome.why = "the unprivileged child did not finish";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) {
        outcome.ran = true;
        outcome.why = "the unprivileged child was killed by signal " +
                      std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return outcome;
    }
    if (WEXITSTATUS(status) == kCannotDrop) {
        outcome.why = "cannot become an ordinary user here (setuid refused)";
        return outcome;
    }
    outcome.ran = true;
    outcome.status = WEXITSTATUS(status);
    return outcome;
}

}  // namespace velmora::test
