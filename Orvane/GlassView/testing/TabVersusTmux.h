// For tests against a real tmux server: how the active tab of a window differs from tmux's own
// view of the same window, pane by pane, as readable text.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvane {

class GlassView;

// Runs tmux with these arguments (already quoted for /bin/sh) and returns what it printed.
using TmuxCommand = std::function<std::string(const std::string& args)>;

struct TmuxComparison {
    // The tmux window to compare with, as a target ("e2e:" is the session's current window).
    std::string window;
    // Also compare every row of every pane with `capture-pane -p`.
    bool screens = false;
};

// Empty when every pane tmux shows in the window sits in the active tab at tmux's
// `pane_left`, `pane_top`, `pane_width` and `pane_height`, and no other pane is there (in a
// zoomed window tmux shows only the active pane, over the whole window); else one line per
// difference, for example
//   %3 at 0,0 60x40 here, 0,0 59x40 in tmux
//   %3 row 12 "$ ls" here, "$ ls -l" in tmux
std::string tabDifferences(const GlassView& view, const TmuxCommand& tmux, const TmuxComparison& what);

// A pane's scrollback as text, oldest line first, trailing blanks trimmed.
std::vector<std::string> scrollbackLines(const GlassView& view, unsigned paneID);
// tmux's history of a pane (the lines above its screen), oldest first, trailing blanks trimmed.
std::vector<std::string> tmuxHistory(const TmuxCommand& tmux, unsigned paneID);

}  // namespace orvane
