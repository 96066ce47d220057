// Runs a check in a child process whose files may not grow past a limit
// (RLIMIT_FSIZE), as on a disk that is full after that many bytes: a write past it
// fails (or, with SIGXFSZ at its default, kills the child).
//
//   auto outcome = test::RunWithFileSizeLimit(64 * 1024, [&] { ...; return 0; });
//   EXPECT_EQ(outcome.status, 0) << outcome.why;
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace velmora::test {

struct LimitedOutcome {
    int status = -1;  // what check returned (0..125); -1 when the child hung or was killed
    std::string why;  // the signal that killed it, or that it hung
};

LimitedOutcome RunWithFileSizeLimit(std::size_t bytes, const std::function<int()>& check,
                                    int timeoutMs = 10000);

}  // namespace velmora::test
