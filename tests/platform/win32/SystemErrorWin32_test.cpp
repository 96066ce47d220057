// System errors on Windows are the system's own: the last error is the thread's
// Win32 last error and the texts are the system's.
#include <gtest/gtest.h>

#include <thread>

#include "platform/SystemError.h"

// After the project's headers (platform/win32/Win32Api.h explains why).
#include "platform/win32/Win32Api.h"

namespace velmora {
namespace {

TEST(SystemErrorWin32Test, TheLastErrorIsTheSystemsAndPerThread) {
    ::SetLastError(1167);
    EXPECT_EQ(GetLastError(), 1167u);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(::GetLastError(), 5u);
    std::thread([] { EXPECT_EQ(GetLastError(), 0u); }).join();
}

TEST(SystemErrorWin32Test, TextsComeFromTheSystem) {
    for (std::uint32_t error : {2u, 5u, 87u, 995u}) {
        const std::string text = FormatSystemMessage(error);
        ASSERT_GE(text.size(), 3u) << error;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << error;
    }
    EXPECT_EQ(FormatSystemMessage(0x2FFFFFFF), "");
}

}  // namespace
}  // namespace velmora
