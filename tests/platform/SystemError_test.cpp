/*
 * Checks the error numbers and texts that callers compare against, and the integer parser. The
 * tests call free functions directly, with no fixture. The last-error value is the one piece of
 * state that outlives a call, and it belongs to the calling thread.
 */
#include "platform/SystemError.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace velmora {
namespace {

TEST(SystemError, ErrnoMapsToTheNumbersCallersTest) {
    // The context matters as much as the errno: EIO gives 2 on Open but 1167 in a Transfer, and
    // ENOTTY gives 1 or 50.
    struct Case {
        int err;
        ErrnoContext context;
        std::uint32_t expected;
    } cases[] = {
        {ENOENT, ErrnoContext::Open, 2},     {EIO, ErrnoContext::Open, 2},
        {ENOTDIR, ErrnoContext::Open, 3},    {EMFILE, ErrnoContext::Open, 4},
        {EBUSY, ErrnoContext::Open, 5},      {EWOULDBLOCK, ErrnoContext::Open, 5},
        {EACCES, ErrnoContext::Open, 5},     {ENOMEM, ErrnoContext::Other, 8},
        {ENOTTY, ErrnoContext::Open, 1},     {ENOTTY, ErrnoContext::OptionalIoctl, 50},
        {EINVAL, ErrnoContext::SetLine, 87}, {EINVAL, ErrnoContext::OptionalIoctl, 50},
        {EIO, ErrnoContext::Transfer, 1167}, {EAGAIN, ErrnoContext::Transfer, 997},
        {EXDEV, ErrnoContext::Other, 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemErrorFromErrno(c.err, c.context), c.expected) << "errno " << c.err;
    }
}

TEST(SystemError, LastErrorIsPerThread) {
    SetLastError(5);
    // Starts at 99 so that the 0 expected below must come from the new thread.
    std::uint32_t other = 99;
    std::thread t([&] { other = GetLastError(); });
    t.join();
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_EQ(other, 0u);
}

TEST(SystemError, TextsExistOnlyForKnownNumbers) {
    EXPECT_EQ(FormatSystemMessage(87), "The parameter is incorrect.\r\n");
    EXPECT_EQ(FormatSystemMessage(4200), "");
}

TEST(StrToInt, AcceptsOnlyWholeIntegers) {
    EXPECT_EQ(StrToInt("12"), 12);
    EXPECT_EQ(StrToInt(" -7 "), -7);
    // A leading $ marks hexadecimal: 1 * 16 + 15 = 31.
    EXPECT_EQ(StrToInt("$1F"), 31);
    for (const char* bad : {"", "COM", "12a", "1 2", "99999999999", "-"}) {
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    }
}

}  // namespace
}  // namespace velmora
