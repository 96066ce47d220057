#include <gtest/gtest.h>

#include <vector>

#include "comm/OoMisc.h"
#include "platform/Messages.h"

namespace velmora {
namespace {

constexpr UINT kPing = WM_USER + 1;

struct PumpWindow {
    PumpWindow() {
        RegisterWindowClass("velmoraPumpTest");
        hwnd = CreateWindow("velmoraPumpTest", [this](HWND, UINT msg, WPARAM wParam, LPARAM) {
            if (msg == kPing) seen.push_back(wParam);
            return LRESULT{0};
        });
    }
    ~PumpWindow() {
        DestroyWindow(hwnd);
        // Leave nothing behind for the next test on this thread.
        MSG msg;
        while (PeekMessage(msg)) {
        }
    }
    HWND hwnd = 0;
    std::vector<WPARAM> seen;
};

TEST(ProcessOneMessage, HandlesAtMostOneMessage) {
    PumpWindow w;
    ASSERT_NE(w.hwnd, 0u);
    ASSERT_TRUE(PostMessage(w.hwnd, kPing, 1, 0));
    ASSERT_TRUE(PostMessage(w.hwnd, kPing, 2, 0));

    EXPECT_TRUE(ProcessOneMessage());
    EXPECT_EQ(w.seen, (std::vector<WPARAM>{1}));
    EXPECT_TRUE(ProcessOneMessage());
    EXPECT_EQ(w.seen, (std::vector<WPARAM>{1, 2}));
    EXPECT_FALSE(ProcessOneMessage());
}

TEST(ProcessOneMessage, LeavesTheQuitRequestForTheMainLoop) {
    PumpWindow w;
    PostQuitMessage(7);
    EXPECT_TRUE(ProcessOneMessage());
    // The request is still there, with its exit code, for the loop that owns the thread.
    MSG msg;
    ASSERT_TRUE(PeekMessage(msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_TRUE(w.seen.empty());
}

}  // namespace
}  // namespace velmora
