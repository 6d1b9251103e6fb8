// The shell-integration marks (OSC 133) in the view: the scrollback moved to the previous or
// next prompt, and a command's output selected.
#include "TerminalView.h"

#include <algorithm>

namespace orvane {

bool TerminalView::jumpToPrompt(bool back)
{
    const int lines = term.scrollbackCount();
    const int top = lines - scrollOffset_;  // the line at the view's top
    std::optional<int> target;
    for (const VTMarkEntry& m : term.marks) {
        if (m.mark.kind != VTMark::Kind::PromptStart)
            continue;
        if (back && m.row < top)
            target = m.row;
        if (!back && m.row > top) {
            target = m.row;
            break;
        }
    }
    if (!target && !back && scrollOffset_ > 0)
        target = lines;  // past the last prompt: the live screen
    if (!target)
        return false;
    const int offset = std::clamp(lines - *target, 0, lines);
    if (offset == scrollOffset_)
        return false;  // a prompt on the live screen: already in view
    setScrollOffset(offset);
    return true;
}

bool TerminalView::selectCommandOutput()
{
    // The last output begun at or above the view's bottom line, up to the mark that ends it
    // (or the cursor, while the command runs).
    const int bottom = term.scrollbackCount() - scrollOffset_ + term.rows() - 1;
    const std::vector<VTMarkEntry>& marks = term.marks;
    std::optional<size_t> start;
    for (size_t i = 0; i < marks.size() && marks[i].row <= bottom; ++i)
        if (marks[i].mark.kind == VTMark::Kind::OutputStart)
            start = i;
    if (!start)
        return false;
    const int first = marks[*start].row;
    int last = term.scrollbackCount() + term.cursorRow();
    for (size_t i = *start + 1; i < marks.size(); ++i)
        if (marks[i].mark.kind == VTMark::Kind::CommandEnd || marks[i].mark.kind == VTMark::Kind::PromptStart) {
            last = marks[i].row - 1;
            break;
        }
    if (last < first)
        return false;
    selStart_ = VTPos{first, 0};
    selEnd_ = VTPos{last, term.cols() - 1};
    wordSelected_ = true;
    selectBy_ = SelectBy::Cell;
    if (first < term.scrollbackCount() - scrollOffset_)
        setScrollOffset(std::clamp(term.scrollbackCount() - first, 0, term.scrollbackCount()));
    update();
    selectionMade();
    return true;
}

}  // namespace orvane
