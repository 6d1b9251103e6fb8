// Keys the pane acts on itself instead of sending them to the program: scrolling back
// through the scrollback and the find bar.
#pragma once

#include "KeyEncoding.h"

namespace orvane {

enum class ViewKey {
    None,
    PageUp,   // Shift+PageUp: back a page less one line
    PageDown, // Shift+PageDown: forward the same
    Top,      // Shift+Home: the oldest line kept
    Bottom,   // Shift+End: the live screen
    Find,     // Ctrl+Shift+F, Super+F: opens the find bar
    FindNext,
    FindPrevious,
    CloseFind,
};

// What a key asks of the view. `finding`: the find bar is open, where Enter, Shift+Enter, F3,
// Shift+F3 and Escape are its own; otherwise they go to the program. The scroll keys are
// the view's on the main screen only: on the alternate screen (`altScreen`) there is no
// scrollback to show and the program gets them, as in xterm and VTE.
ViewKey viewKey(const KeyPress& press, bool finding, bool altScreen);

} // namespace orvane
