/*
 * Forks a child, lowers the limit there alone so the test process keeps its own, and turns the
 * child's wait status into the outcome.
 */
#include "support/FileSizeLimit.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmora::test {

LimitedOutcome RunWithFileSizeLimit(std::size_t bytes, const std::function<int()>& check,
                                    int timeoutMs) {
    LimitedOutcome outcome;
    const pid_t child = fork();
    if (child < 0) {
        outcome.why = "fork failed";
        return outcome;
    }
    if (child == 0) {
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        // Status 126 lies outside the range a check may return, so a limit that could not be set
        // stays distinguishable.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        // _exit skips the exit handlers and stdio buffers copied from the parent; the mask keeps
        // seven bits, so 128 would come back as 0.
        _exit(check() & 0x7F);
    }
    // Polled with a deadline so that a stuck child cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            // SIGKILL cannot be caught, so the blocking wait after it ends and reaps the child.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            outcome.why = "the child did not finish";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) {
        outcome.why = "the child was killed by signal " +
                      std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return outcome;
    }
    outcome.status = WEXITSTATUS(status);
    return outcome;
}

}  // namespace velmora::test
