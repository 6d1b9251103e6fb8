// ORVANE_PANES: what the active tab of the front window shows, pane by pane, as one JSON
// object, for checks from outside (tests compare it with tmux's own list-panes and
// capture-pane).
#pragma once

#include <string>
#include <vector>

namespace orvane {

struct PaneDump {
    std::string id;  // the tmux pane id ("%3"), or the pane's index in the tab for local panes
    int x = 0, y = 0, cols = 0, rows = 0;  // cells within the tab's grid
    bool focused = false;
    int scrollback = 0;
    int scrollOffset = 0;
    std::vector<std::string> text;  // exactly `rows` rows, UTF-8
};

// {"tab": 0, "panes": [{"id": "%3", "x": 0, "y": 0, "cols": 74, "rows": 40, "focused": true,
//  "scrollback": 512, "scrollOffset": 0, "text": ["row 0", ...]}]}
std::string panesJson(int tab, const std::vector<PaneDump>& panes);

}  // namespace orvane
