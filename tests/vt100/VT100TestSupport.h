// A VT100 emulator bound to a fake terminal control whose fake port is bound to it
// as its primary terminal, so reports go out; and readers of the screen.
#pragma once

#include <sstream>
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

// The screen as the golden files keep it: the rows as text, then what the text alone does
// not show (line attributes, character sets other than ASCII, attributes, reverse screen,
// the column count) and the cursor.
inline std::string Snapshot(VT100Rig& rig) {
    TAdTerminalBuffer& b = rig.Buf();
    std::ostringstream out;
    for (int r = 1; r <= b.RowCount(); ++r) out << RowText(b, r) << "\n";
    out << "--\n";
    if (b.ColCount() != 80) out << "columns: " << b.ColCount() << "\n";
    if (rig.emu.Modes().DECSCNM) out << "reverse screen\n";
    static const char* kLineAttrs[] = {"single", "double-top", "double-bottom", "double-width"};
    static const char kAttrLetters[] = {'B', 'U', 'S', 'K', 'R', 'I', 'L'};
    for (int r = 1; r <= b.RowCount(); ++r) {
        const std::uint8_t la = rig.emu.LineAttrs().GetAttr(r);
        if (la != laSingle) out << "row " << r << ": " << kLineAttrs[la & 3] << "\n";
        const std::uint8_t* sets = b.RowCharSets(r);
        const TAdTerminalCharAttrs* attrs = b.RowAttrs(r);
        for (int c = 0; c < b.ColCount();) {
            int e = c;
            while (e + 1 < b.ColCount() && sets[e + 1] == sets[c] && attrs[e + 1] == attrs[c]) ++e;
            if (sets[c] != 0 || attrs[c] != 0) {
                out << "row " << r << " cols " << c + 1 << "-" << e + 1 << ":";
                if (sets[c] != 0) out << " " << VT100CharSetName(sets[c]);
                if (attrs[c] != 0) {
                    out << " ";
                    for (int bit = 0; bit < 7; ++bit)
                        if (attrs[c] & (1u << bit)) out << kAttrLetters[bit];
                }
                out << "\n";
            }
            c = e + 1;
        }
    }
    out << "cursor: " << b.CursorRow() << "," << b.CursorCol() << "\n";
    return out.str();
}

}  // namespace velmora::test
