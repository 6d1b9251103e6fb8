// The terminal under tmux's rules (Terminal::tmuxRules), for a pane of a tmux session. The
// program in the pane writes for tmux's screen, and what tmux 3.3a shows and keeps is the truth
// there; where tmux and xterm differ, the pane follows tmux:
//
// - The cursor past the last column. After a character printed into the last column tmux's
//   cursor is one past it, where xterm's stays on it with a wrap pending. Here that is a pending
//   wrap with autowrap on (pastLastColumn()). From there EL 0, ICH, DCH and ECH do nothing, ED 0
//   erases only the rows below, and neither these nor EL 1/2, ED 1/2, LF, VT, FF, IND, RI, VPA,
//   IL or DL give up the pending wrap: the next character still goes to the next row. BS goes
//   to the last column and CUB n to n columns before the one past it.
// - BS in the first column of a row that the row above wraps into goes to the end of that row.
//   Erasing part of a row keeps its wrap; erasing a whole row ends its wrap and the one above's.
// - IL and DL leave the cursor where it is, and outside the scroll region they move the rows
//   from the cursor's to the bottom of the screen.
// - A wide character that wraps from the last column leaves that column as it was.
// - REP repeats only a character of plain ASCII printed just before, and not past the end of
//   the line.
// - Leaving the alternate screen of modes 47 and 1047 leaves the cursor where it is (1049
//   brings it back).
// - DECSTBM homes the cursor to the screen's corner even under origin mode; DECCOLM homes it and
//   clears the screen; DECSTR, DECSED, DECSEL, CHT, HPR and VPR do nothing; a designation of a
//   character set other than ASCII or DEC graphics is ignored.
// - Characters take the width glibc's wcwidth() gives them (glibcWidth), one code point at a
//   time: what it does not print (a code point unassigned in its Unicode version, U+2028 and
//   U+2029) is dropped, as are broken UTF-8 sequences. A character of width 0 joins the cell
//   before the cursor and changes no width: VS16 does not widen, a skin-tone modifier and the
//   second regional indicator of a flag take cells of their own. A zero-width joiner and the
//   next character that is not plain ASCII (whatever its width) join the cell before the
//   cursor; plain ASCII in between is printed as usual. A cell holds at most 21 bytes of UTF-8:
//   a character that would take it further is dropped.
#include "CharWidth.h"
#include "Terminal.h"

namespace orvane {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
// The UTF-8 bytes tmux keeps in a cell at most.
constexpr size_t kTmuxCellBytes = 21;

size_t utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

// A character (after the character set's translation) of glibc width `width`.
void Terminal::printTmux(char32_t c, int width)
{
    if (width < 0)
        return;
    if (c == kZeroWidthJoiner) {
        joinNext_ = true;
        return;
    }
    if (joinNext_) {
        joinNext_ = false;
        combineTmux(kZeroWidthJoiner);
        combineTmux(c);
        return;
    }
    if (width == 0) {
        combineTmux(c);
        return;
    }
    placeChar(c, width);
}

// Adds c to the cell before the cursor, as tmux does for a zero-width character: nothing when
// the cursor is in the first column or the cell would hold too much.
void Terminal::combineTmux(char32_t c)
{
    const int col = clusterCol();
    if (col < 0)
        return;
    VTCell& cell = grid_[row_][size_t(col)];
    std::u32string s = clusters_.scalars(cell.ch);
    size_t bytes = utf8Length(c);
    for (const char32_t x : s)
        bytes += utf8Length(x);
    if (s.empty() || bytes > kTmuxCellBytes)
        return;
    s += c;
    if (const char32_t ref = clusterRef(s); ref != 0)
        cell.ch = ref;
}

// EL with the cursor past the last column: EL 0 erases nothing, EL 1 and 2 the whole row.
void Terminal::eraseInLineTmux(uint32_t mode)
{
    if (mode == 1 || mode == 2)
        eraseCells(row_, 0, cols_);
}

}  // namespace orvane
