// ORVANE_PANES: what the active tab of the front window shows, pane by pane, as one JSON
// object, for checks from outside (tests compare it with tmux's own list-panes and
// capture-pane).
#pragma once

#include <string>
#include <vector>

namespace orvane {

struct PaneDump {
    std::string id;  // the tmux pane id ("%3"), or the window's own id of a local pane ("3")
    int x = 0, y = 0, cols = 0, rows = 0;  // cells within the tab's grid
    bool focused = false;
    int scrollback = 0;
    int scrollOffset = 0;
    std::vector<std::string> text;  // exactly `rows` rows, UTF-8
};

// Where the tab's grid lies in the window, in pixels: its first cell's corner and a cell's size.
struct GridPlace {
    double left = 0, top = 0, cellWidth = 0, cellHeight = 0;
};

// {"tab": 0, "grid": {"left": 26, "top": 56, "cellWidth": 8.4, "cellHeight": 17}, "zoomed": false,
//  "panes": [{"id": "%3", "x": 0, "y": 0, "cols": 74, "rows": 40, "focused": true,
//  "scrollback": 512, "scrollOffset": 0, "text": ["row 0", ...]}]}; only the panes shown.
std::string panesJson(int tab, const GridPlace& grid, bool zoomed, const std::vector<PaneDump>& panes);

}  // namespace orvane
