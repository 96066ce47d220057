/*
 * Passes edits and steps to the find and tells the terminal of them only while the bar is open, so
 * a closed bar still keeps its pattern.
 */
#include "frontend/FindBar.h"

namespace velmora {

void TFindBar::Open() {
    open_ = true;
    // What arrived while the bar was closed is searched afresh.
    find_.SetPattern(find_.Pattern(), options_);
    terminal_.ShowFind(&find_);
}

void TFindBar::Edited(const std::string& text, bool regex, bool matchCase) {
    options_ = TFindOptions{regex, matchCase};
    find_.SetPattern(text, options_);
    if (open_) terminal_.FindChanged();
}

void TFindBar::Next() {
    find_.Next();
    if (open_) terminal_.FindChanged();
}

void TFindBar::Previous() {
    find_.Previous();
    if (open_) terminal_.FindChanged();
}

void TFindBar::Close() {
    // A second close, as from the destructor, does nothing.
    if (!open_) return;
    open_ = false;
    terminal_.EndFind();
}

}  // namespace velmora
