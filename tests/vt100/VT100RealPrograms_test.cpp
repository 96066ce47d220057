// What real programs send to a VT100 and rely on: the reset strings of the terminfo entry,
// erasing under a reverse-video pen, and the xterm sequences programs send even with
// TERM=vt100, which a VT100 ignores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

using test::VT100Rig;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The attributes of the first cells of a row, one letter each: R reverse, B bold, . none,
// + anything else.
std::string AttrRow(TAdTerminalBuffer& b, int row, int cols) {
    std::string s;
    const TAdTerminalCharAttrs* attrs = b.RowAttrs(row);
    for (int c = 0; c < cols; ++c) {
        const TAdTerminalCharAttrs a = attrs[c];
        s += a == 0 ? '.' : a == tcaReverse ? 'R' : a == tcaBold ? 'B' : '+';
    }
    return s;
}

// `reset` with TERM=vt100 after a program left auto-wrap off, a region, origin mode and a
// reverse screen behind: the screen is clean, the cursor at the top left, a long line wraps.
TEST(VT100RealPrograms, ResetOfTheTerminfoEntryGivesACleanScreen) {
    const std::string data = VT100_TEST_DATA_DIR;
    const std::string reset = ReadFile(data + "/reset-vt100.bin");
    ASSERT_FALSE(reset.empty()) << "missing " << data << "/reset-vt100.bin";
    VT100Rig rig;
    std::string before = "\033[?7l\033[?5h\033[7mstatus line\033[m\r\n";
    for (int i = 1; i <= 20; ++i) before += "line " + std::to_string(i) + "\r\n";
    before += "\033[5;15r\033[?6h\033[10;1H" + std::string(120, '#');
    rig.Feed(before);
    ASSERT_FALSE(rig.Buf().AutoWrap());
    ASSERT_TRUE(rig.Buf().ScrollRegionActive());

    std::string line;
    for (int i = 0; i < 100; ++i) line += static_cast<char>('0' + i % 10);
    rig.Feed(reset + line + "\r\n$ ");
    const std::string shown = test::Snapshot(rig);
    const std::string golden = data + "/reset-vt100.screen.txt";
    if (std::getenv("VELMORA_GOLDEN_UPDATE")) {
        std::ofstream(golden, std::ios::binary) << shown;
    } else {
        EXPECT_EQ(shown, ReadFile(golden));
    }
    EXPECT_EQ(rig.Screen(), (std::vector<std::string>{line.substr(0, 80), line.substr(80), "$"}));
    // The reset strings leave origin mode alone; with the region gone it changes nothing.
    EXPECT_FALSE(rig.Buf().ScrollRegionActive());
    EXPECT_FALSE(rig.emu.Modes().DECSCNM);
}

// DECCOLM erases the screen, drops the region and homes the cursor on every switch, also
// to the width already set; the old screen goes into the scrollback.
TEST(VT100RealPrograms, ColumnModeClearsOnEverySwitch) {
    struct Case {
        const char* what;
        const char* bytes;
        int columns;
        int switches;
    } cases[] = {
        {"to 132 columns", "\033[?3h", 132, 1},
        {"to 80 columns, the width already set", "\033[?3l", 80, 1},
        {"to 132 columns twice", "\033[?3h\033[?3h", 132, 2},
        {"to 132 and back", "\033[?3h\033[?3l", 80, 2},
        {"among other modes", "\033[?1;3;7h", 132, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VT100Rig rig;
        rig.Feed("AB\r\nCD\033[5;10r\033[?6h\033[3;4H");
        rig.Feed(c.bytes);
        TAdTerminalBuffer& b = rig.Buf();
        EXPECT_EQ(b.ColCount(), c.columns);
        EXPECT_EQ(rig.term.columns, c.columns);
        EXPECT_TRUE(rig.Screen().empty());
        EXPECT_FALSE(b.ScrollRegionActive());
        EXPECT_EQ(b.CursorRow(), 1);
        EXPECT_EQ(b.CursorCol(), 1);
        // Home in origin mode is the screen's top now that the region is gone.
        rig.Feed("X");
        EXPECT_EQ(test::RowText(b, 1), "X");
        // Each switch pushes the screen into the scrollback, as ED 2 does.
        EXPECT_EQ(test::RowText(b, 2 - c.switches * b.RowCount()), "CD");
    }

    // Reset returns a 132-column screen to 80 columns, and leaves a width set by the control
    // alone.
    VT100Rig rig;
    rig.Feed("AB\033[?3hCD\033c");
    EXPECT_EQ(rig.Buf().ColCount(), 80);
    EXPECT_TRUE(rig.Screen().empty());
    rig.term.SetColumns(100);
    rig.Feed("AB\033c");
    EXPECT_EQ(rig.Buf().ColCount(), 100);
    EXPECT_TRUE(rig.Screen().empty());
}

// A VT100 erases to blanks of normal rendition: the pen's attributes go only where text is
// written. Cells blanked by erasing, inserting, deleting and scrolling have none; their
// colours still follow the pen (the background colour of an erase, as xterm does).
TEST(VT100RealPrograms, ErasedCellsHaveNoAttributes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> attrs;  // rows from 1, the first 8 cells of each
    } cases[] = {
        {"EL 0", "\033[7mABCDEF\033[1;3H\033[K", {"RR......"}},
        {"EL 1", "\033[7mABCDEF\033[1;3H\033[1K", {"...RRR.."}},
        {"EL 2", "\033[7mABCDEF\033[2K", {"........"}},
        {"ED 0", "\033[7mAB\r\nCD\033[1;2H\033[J", {"R.......", "........"}},
        {"ED 2", "\033[7mAB\r\nCD\033[2J", {"........", "........"}},
        {"ECH", "\033[7mABCDEF\033[1;2H\033[3X", {"R...RR.."}},
        {"ICH", "\033[7mABC\033[1;1H\033[2@", {"..RRR..."}},
        {"DCH", "\033[7mABCDEFGH\033[1;1H\033[2P", {"RRRRRR.."}},
        {"IL", "\033[7mA\033[1;1H\033[L", {"........", "R......."}},
        {"DL", "\033[7mA\r\nB\033[1;1H\033[M", {"R.......", "........"}},
        {"LF scrolls in a blank row", "\033[7m\033[24;1HA\n", {}},
        {"RI scrolls in a blank row", "\033[7mA\033[1;1H\033M", {"........", "R......."}},
        {"bold too", "\033[1mABC\033[1;2H\033[K", {"B......."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VT100Rig rig;
        rig.Feed(c.bytes);
        for (std::size_t r = 0; r < c.attrs.size(); ++r)
            EXPECT_EQ(AttrRow(rig.Buf(), static_cast<int>(r) + 1, 8), c.attrs[r])
                << "row " << r + 1;
        if (c.attrs.empty()) {
            EXPECT_EQ(AttrRow(rig.Buf(), 23, 8), "R.......");
            EXPECT_EQ(AttrRow(rig.Buf(), 24, 8), "........");
        }
    }

    // The colours of erased cells follow the pen.
    VT100Rig rig;
    rig.Feed("\033[7;44mAB\033[2K");
    EXPECT_EQ(rig.Buf().RowBackColors(1)[0], clNavy);
    EXPECT_EQ(rig.Buf().RowAttrs(1)[0], 0);
    // Text written after the erase still takes the pen's attributes.
    rig.Feed("C");
    EXPECT_EQ(rig.Buf().RowAttrs(1)[2], tcaReverse);
}

// Programs send xterm sequences even with TERM=vt100 (bracketed paste, the alternate
// screen, focus events, the secondary device attributes and version queries). A VT100
// ignores them: nothing on the screen, no mode changed, no answer.
TEST(VT100RealPrograms, XtermSequencesLeaveNoTrace) {
    const char* sequences[] = {
        "\033[?2004h", "\033[?2004l", "\033[?1049h", "\033[?1049l", "\033[>c",       "\033[>0c",
        "\033[>q",     "\033[>0q",    "\033[?1004l", "\033[?7727h", "\033[?1;2004h",
    };
    for (const char* seq : sequences) {
        SCOPED_TRACE(seq + 1);
        VT100Rig rig;
        rig.Feed(std::string("AB") + seq + "C");
        EXPECT_EQ(rig.Screen(), std::vector<std::string>{"ABC"});
        EXPECT_EQ(rig.Buf().CursorRow(), 1);
        EXPECT_EQ(rig.Buf().CursorCol(), 4);
        EXPECT_EQ(rig.port.sent, "");
        const TAdVT100Modes& m = rig.emu.Modes();
        EXPECT_EQ(m.DECCKM, std::string(seq) == "\033[?1;2004h");  // a VT100 mode among them acts
        EXPECT_TRUE(m.DECANM);
        EXPECT_FALSE(m.DECCOLM);
        EXPECT_FALSE(m.DECSCNM);
        EXPECT_TRUE(m.DECAWM);
    }
    // A DCS string (vim's start-up probe) is a case in cases/real-programs.txt.
}

}  // namespace
}  // namespace velmora
