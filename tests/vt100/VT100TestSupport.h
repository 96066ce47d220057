// A VT100 emulator bound to a fake terminal control whose fake port is bound to it
// as its primary terminal, so reports go out; and readers of the screen.
#pragma once

#include <string>
#include <vector>

#include "terminal/TerminalTestSupport.h"
#include "vt100/ADTrmVT100.h"

namespace velmora::test {

struct VT100Rig {
    FakeTerminal term;
    FakePort port;
    TAdVT100Emulator emu;

    VT100Rig() {
        port.primary = &term;
        term.port = &port;
        emu.SetTerminal(&term);
    }
    TAdTerminalBuffer& Buf() { return *emu.Buffer(); }
    void Feed(std::string_view bytes, TAdCharSource source = csPortData) {
        test::Feed(emu, bytes, source);
    }
    // The screen's rows down to the last one that is not blank.
    std::vector<std::string> Screen() {
        std::vector<std::string> rows;
        for (int r = 1; r <= Buf().RowCount(); ++r) rows.push_back(RowText(Buf(), r));
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }
};

}  // namespace velmora::test
