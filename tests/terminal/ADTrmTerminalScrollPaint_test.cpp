// Painting at once with a scrolling screen: the rows already drawn are moved, only
// what is new is drawn, and the picture always ends as the buffer is.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "terminal/TerminalControlSupport.h"

namespace velmora::test {
namespace {

// A host whose picture moves when its contents are scrolled, as a window's pixels do:
// a scroll that moved the wrong rows, or one that was not made, shows in the picture.
class MovingHost : public CellHost {
  public:
    using CellHost::CellHost;
    void ScrollContents(int dx, int dy) override {
        CellHost::ScrollContents(dx, dy);
        HeadlessCanvas().ScrollCells(dx / 8, dy / 16);
    }
};

class AtOnceScrolling : public testing::Test {
  protected:
    AtOnceScrolling() {
        previousBackend_ = Application().SetBackend(backend_);
        auto h = std::make_unique<MovingHost>(640, 384);  // 80 x 24, the whole screen
        host_ = h.get();
        term_.SetWindowHost(std::move(h));
        term_.RefreshTimer()->SetEnabled(false);
        term_.SetUseLazyDisplay(false);
        Drain();
        for (int i = 1; i <= 24; ++i) Show("line " + std::to_string(i) + (i < 24 ? "\r\n" : ""));
        term_.PaintChanges();
        host_->Paint();
    }
    ~AtOnceScrolling() override {
        term_.SetWindowHost(nullptr);
        Drain();
        Application().SetBackend(previousBackend_);
    }
    void Show(const std::string& text) {
        term_.DisplayString(text);
        Drain();
    }
    // Paints what waits (the frame's end would) and what the host was asked to
    // repaint, as the window's next paint request does.
    void PaintAll() {
        term_.PaintChanges();
        for (const TRect& r : host_->Invalidations()) host_->Paint(&r);
    }
    std::string ScreenRow(int row) {
        const std::uint8_t* p = term_.ActiveEmulator()->Buffer()->RowChars(row);
        std::string s(reinterpret_cast<const char*>(p), 80);
        return s.erase(s.find_last_not_of(' ') + 1);
    }
    std::string PictureRow(int row) {
        std::string s = host_->HeadlessCanvas().RowText(row - 1);
        return s.erase(s.find_last_not_of(' ') + 1);
    }
    void ExpectPictureIsScreen() {
        for (int row = 1; row <= 24; ++row)
            EXPECT_EQ(PictureRow(row), ScreenRow(row)) << "row " << row;
    }
    // The rows (1-based) any text was drawn on since the records were cleared.
    std::vector<int> RowsDrawn() {
        std::vector<int> rows;
        for (const TDrawCall& call : host_->HeadlessCanvas().Calls()) {
            if (call.Kind != TDrawCall::TKind::dcText ||
                call.Text.find_first_not_of(' ') == std::string::npos)
                continue;
            const int row = call.From.Y / 16 + 1;
            if (rows.empty() || rows.back() != row) rows.push_back(row);
        }
        return rows;
    }

    std::shared_ptr<HeadlessApplicationBackend> backend_ =
        std::make_shared<HeadlessApplicationBackend>();
    std::shared_ptr<ApplicationBackend> previousBackend_;
    TAdTerminal term_;
    MovingHost* host_ = nullptr;
};

TEST_F(AtOnceScrolling, AFewNewLinesMoveThePictureAndDrawOnlyTheNewRows) {
    ExpectPictureIsScreen();
    host_->ClearRecords();
    Show("\r\nline 25\r\nline 26");
    PaintAll();
    EXPECT_EQ(host_->Scrolls(), (std::vector<TPoint>{{0, -32}}));
    ExpectPictureIsScreen();
    EXPECT_EQ(PictureRow(1), "line 3");
    for (int row : RowsDrawn()) EXPECT_GE(row, 23) << "row " << row << " was drawn again";

    // A change above the new rows, then a scroll: the change moves up with its row.
    host_->ClearRecords();
    TAdTerminalBuffer& buffer = *term_.ActiveEmulator()->Buffer();
    buffer.MoveCursorTo(20, 1);
    buffer.WriteChar('X');
    buffer.WriteChar('Y');
    buffer.MoveCursorTo(24, 8);
    Show("\r\nline 27");
    PaintAll();
    EXPECT_EQ(host_->Scrolls(), (std::vector<TPoint>{{0, -16}}));
    ExpectPictureIsScreen();
    EXPECT_EQ(PictureRow(19).substr(0, 2), "XY");
}

TEST_F(AtOnceScrolling, ARegionMoreLinesThanTheWindowOrAViewMovedByTheUserPaintWithoutAMove) {
    struct Case {
        const char* what;
        int lines;
        bool region;
        bool scrolledBack;
    } cases[] = {
        {"lines scrolled inside a region", 3, true, false},
        {"a screenful and more", 30, false, false},
        {"the view held in the scrollback", 2, false, true},
    };
    int next = 25;
    TAdTerminalBuffer& buffer = *term_.ActiveEmulator()->Buffer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer.tbSetScrollRegionActive(c.region);
        if (c.region) {
            buffer.SetScrollRegion(5, 20);
            buffer.MoveCursorTo(20, 1);
        }
        if (c.scrolledBack) {
            term_.SetHoldScrolledView(true);
            term_.SetViewRow(-3);
            host_->Paint();
        }
        host_->ClearRecords();
        std::string text;
        for (int i = 0; i < c.lines; ++i) text += "\r\nline " + std::to_string(next++);
        Show(text);
        PaintAll();
        EXPECT_TRUE(host_->Scrolls().empty());
        host_->Paint();
        if (!c.scrolledBack) ExpectPictureIsScreen();
        if (c.region) {
            buffer.tbSetScrollRegionActive(false);
            buffer.MoveCursorTo(24, 1);
        }
    }
    // Back at the foot, the picture is the screen again.
    term_.SetViewRow(1);
    host_->Paint();
    ExpectPictureIsScreen();
}

}  // namespace
}  // namespace velmora::test
