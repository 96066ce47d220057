// Find and the text as seen over the VT100 emulator's screen: colours and cursor moves
// in the stream, autowrap (DECAWM) on and off, a rewritten row, a scrollback of 10,000.
#include <gtest/gtest.h>

#include <string>

#include "terminal/TerminalFind.h"
#include "terminal/TerminalText.h"
#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

TEST(VT100Find, MatchesThroughColoursAcrossWrapsAndInTheScrollback) {
    test::VT100Rig rig;
    rig.Buf().tbSetSVRowCount(10'024);
    std::string text;
    for (int i = 0; i < 10'000; ++i)
        text += "\x1b[3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + "\x1b[0m\r\n";
    // A coloured word split by the wrap; then the same with DECAWM off, where the
    // characters past the last column overwrite it and nothing wraps.
    text += std::string(75, '.') + "\x1b[1mpanic\x1b[0m: kernel\r\n";
    text += "\x1b[?7l" + std::string(75, '.') + "panic: lost\x1b[?7h\r\n";
    rig.Feed(text);

    TTerminalFind find;
    find.SetPattern("PANIC: KERNEL", {});
    find.Search(rig.Buf());
    ASSERT_EQ(find.Matches().size(), 1u);
    EXPECT_EQ(find.Matches()[0].EndRow, find.Matches()[0].StartRow + 1);
    find.SetPattern("panic: lost", {});
    find.Search(rig.Buf());
    EXPECT_TRUE(find.Matches().empty());
    find.SetPattern("^row 4[0-9]{3}$", {true, false});
    find.Search(rig.Buf());
    EXPECT_EQ(find.Matches().size(), 1000u);

    // Rewriting the wrapped row's end from the far end (CUP then EL) breaks the line.
    TTextLine line;
    ReadLineAt(rig.Buf(), rig.Buf().RowCount() - 2, line, false);
    EXPECT_EQ(line.Text, std::string(75, '.') + "panic: kernel");
    rig.Feed("\x1b[" + std::to_string(line.FirstRow) + ";79H\x1b[K");
    ReadLineAt(rig.Buf(), line.FirstRow, line, false);
    EXPECT_EQ(line.Text, std::string(75, '.') + "pan");
}

}  // namespace
}  // namespace velmora
