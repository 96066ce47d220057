// What a find bar does, whichever toolkit draws it: the text typed and its two options
// make the pattern, the terminal control marks the matches and shows the current one,
// Enter and Shift+Enter step through them, and closing removes the marks and returns
// the view to the bottom. The bar's view only draws: it shows Status() and, while
// Error() is true, the text in the colours of an error.
//
// GUI thread only.
#pragma once

#include <string>

#include "terminal/ADTrmEmu.h"
#include "terminal/TerminalFind.h"

namespace velmora {

class TFindBar {
  public:
    explicit TFindBar(TAdCustomTerminal& terminal) : terminal_(terminal) {}
    ~TFindBar() { Close(); }
    TFindBar(const TFindBar&) = delete;
    TFindBar& operator=(const TFindBar&) = delete;

    // The bar was opened: the last pattern is searched again in what is there now.
    void Open();
    // The text or an option changed (each keystroke).
    void Edited(const std::string& text, bool regex, bool matchCase);
    void Next();
    void Previous();
    void Close();

    bool IsOpen() const { return open_; }
    std::string Status() const { return find_.Status(); }
    bool Error() const { return !find_.Error().empty(); }
    const TTerminalFind& Find() const { return find_; }

  private:
    TAdCustomTerminal& terminal_;
    TTerminalFind find_;
    TFindOptions options_;
    bool open_ = false;
};

}  // namespace velmora
