// Runs a check as an ordinary user. The tests run as root, and root opens any
// device node whatever its permissions; to see what a user outside the serial
// ports' group sees, the check runs in a child process that has given up root.
//
//   auto outcome = test::RunUnprivileged([&] { return device.Open(path) ? 1 : 0; });
//   if (!outcome.ran) GTEST_SKIP() << outcome.why;
//   EXPECT_EQ(outcome.status, 0);
#pragma once

#include <functional>
#include <string>

namespace velmora::test {

struct UnprivilegedOutcome {
    bool ran = false;  // false: the child could not become an ordinary user
    int status = -1;   // what check returned (0..125); -1 when the child hung or crashed
    std::string why;   // why it did not run, hung or crashed
};

// In a forked child: drops supplementary groups, then group and user to "nobody"
// (when the process is root; an ordinary user runs the check as it is), runs check
// and exits with its result. The parent waits at most timeoutMs for the child.
UnprivilegedOutcome RunUnprivileged(const std::function<int()>& check, int timeoutMs = 10000);

}  // namespace velmora::test
