// A tmux pane's terminal modes, cursor and geometry as tmux reports them through its pane
// formats, and the bytes that rebuild a pane on our emulator from a capture of it.
#pragma once

#include "TmuxModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

using Bytes = std::vector<uint8_t>;

// One pane as `list-panes -F` or `display-message -p` prints it with kPaneStateFormat.
// Positions and sizes are in cells, 0-based; sizes are clamped to 1...kMaxPaneCells and
// positions to the pane, so nothing here can ask for an unbounded grid.
struct PaneState {
    uint32_t id = 0;      // %N
    uint32_t window = 0;  // @N
    bool active = false;
    int left = 0;
    int top = 0;
    int width = 80;
    int height = 24;
    int cursorX = 0;
    int cursorY = 0;
    bool cursorVisible = true;   // cursor_flag (DECTCEM, mode 25)
    bool alternate = false;      // alternate_on: the alternate screen is shown
    int alternateSavedX = 0;     // the normal screen's cursor while the alternate one is shown
    int alternateSavedY = 0;
    bool appCursorKeys = false;  // keypad_cursor_flag (DECCKM, mode 1)
    bool appKeypad = false;      // keypad_flag (DECKPAM)
    bool insert = false;         // insert_flag (IRM)
    bool origin = false;         // origin_flag (DECOM, mode 6)
    bool wrap = true;            // wrap_flag (DECAWM, mode 7)
    int mouse = 0;               // 0, 1000 (standard), 1002 (button) or 1003 (all motion)
    bool mouseSGR = false;       // mode 1006
    bool mouseUTF8 = false;      // mode 1005
    // Mode 2004. tmux 3.3a has no format for it; newer tmux reports bracket_paste_flag. None
    // when the server did not say.
    std::optional<bool> bracketedPaste;
    int scrollTop = 0;     // scroll_region_upper
    int scrollBottom = 23; // scroll_region_lower
    int64_t historySize = 0;
    friend bool operator==(const PaneState&, const PaneState&) = default;
};

// The format of one pane's row: "R|" and 27 fields separated by "|", all numbers or flags.
extern const std::string_view kPaneStateFormat;

// One row printed with kPaneStateFormat; none when it is not such a row (wrong tag, field
// count, or an id or number that does not parse). Flags are true only for "1"; the cursor and
// the scroll region are clamped into the pane.
std::optional<PaneState> parsePaneState(std::string_view row);
// Every row that parses, in order.
std::vector<PaneState> parsePaneStates(const std::vector<std::string>& rows);

// The bytes that set our emulator's modes to a pane's: DECSET/DECRST of application cursor
// keys (1), the keypad mode (ESC = or ESC >), autowrap (7), cursor visibility (25), mouse
// reporting (1000/1002/1003, the highest tmux has on), SGR mouse (1006) and, when tmux reported
// it, bracketed paste (2004); then the scroll region (DECSTBM) and the cursor position (CUP),
// last since DECSTBM homes the cursor. The modes our emulator lacks (insert, origin, UTF-8
// mouse) are left out. Feed after the pane's screen.
std::string modeBytes(const PaneState& state);

// A pane as one batch of commands captured it: its state, the visible screen (one capture line
// per row, `capture-pane -p -e -N`), the normal screen behind the alternate one, and the history
// above the screen when it was asked for.
struct PaneSnapshot {
    uint32_t pane = 0;
    PaneState state;
    // Oldest first; none when history was not asked for (a pane re-captured after a resize
    // keeps the scrollback it has).
    std::optional<std::vector<Bytes>> history;
    std::vector<Bytes> screen;   // the rows shown, alternate screen included
    std::vector<Bytes> primary;  // the normal screen's rows while `state.alternate`, else empty
    friend bool operator==(const PaneSnapshot&, const PaneSnapshot&) = default;
};

// The bytes that make a Terminal of the pane's size (state.width x state.height) show the pane
// as tmux does: with history, a full reset and the scrollback cleared, then the history lines
// scrolled into the scrollback; without, the screen is cleared and the scrollback kept. Each
// capture line fills one row from its first column, so a line wrapped on tmux's screen comes
// back as the same rows; of a line only its text and SGR sequences are kept (what
// `capture-pane -e` writes), so no line can move the cursor or set a mode. With the alternate
// screen on, the normal screen is written first, the cursor placed where tmux saved it, and the
// alternate screen entered and written over. Ends with the attributes reset and
// modeBytes(state).
Bytes restoreBytes(const PaneSnapshot& snapshot);

}  // namespace orvane
