// The model of a tmux session as the user interface shows it, and the parsers of tmux's window,
// pane and session listings.
#pragma once

#include "LayoutString.h"
#include "PaneTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct PaneSize {
    uint32_t id = 0;
    int cols = 0;
    int rows = 0;
    friend bool operator==(const PaneSize&, const PaneSize&) = default;
};

struct WinInfo {
    uint32_t id = 0;
    int index = 0;
    bool active = false;
    std::string name;
    std::vector<PaneSize> panes;  // every pane shown, at the size tmux gives it
    PaneNode layout;  // every pane of the window where tmux places it
    // While a pane is zoomed: the window as tmux shows it, that pane alone at the window's size.
    // `layout` keeps every pane where it lies when the zoom ends.
    std::optional<PaneNode> zoomed = std::nullopt;
    friend bool operator==(const WinInfo&, const WinInfo&) = default;
};

struct PaneInfo {
    uint32_t win = 0;
    uint32_t id = 0;
    bool active = false;
    int cursorX = 0;
    int cursorY = 0;
    friend bool operator==(const PaneInfo&, const PaneInfo&) = default;
};

// One tab: a window with every pane of it.
struct WinView {
    uint32_t id = 0;
    std::string name;
    bool active = false;
    std::vector<uint32_t> panes;  // in the tree's order
    int focus = 0;
    // The window's tree of splits (as it is when no pane is zoomed), and the zoomed pane, which
    // the window shows alone.
    PaneNode layout = {};
    std::optional<uint32_t> zoomed = std::nullopt;
    friend bool operator==(const WinView&, const WinView&) = default;
};

struct SessionInfo {
    std::string id;  // with its "$"
    std::string name;
    int64_t windows = 0;
    int64_t attached = 0;
    int64_t activity = 0;  // seconds since 1970
    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

// A window row's layout is read by parseLayout (LayoutString.h): a row whose layout it cannot
// read is left out. While a pane is zoomed the row's layout field holds the window's layout, a
// blank and the visible layout; a visible layout that is not one pane of the
// window is not a zoom.
// The panes of a tree with their sizes, in the tree's order.
std::vector<PaneSize> paneSizes(const PaneNode& root);
// At most kMaxWindows windows whose panes hold at most kMaxSessionCells cells in all; windows
// past either limit are left out, so a server cannot make us allocate without end.
constexpr size_t kMaxWindows = 1000;
constexpr int64_t kMaxSessionCells = int64_t(kMaxPaneCells) * kMaxPaneCells;
std::vector<WinInfo> parseWindows(const std::vector<std::string>& rows);
std::vector<PaneInfo> parsePanes(const std::vector<std::string>& rows);
// Rows whose session id is not "$" and a number are dropped: the id goes into commands.
std::vector<SessionInfo> parseSessions(const std::vector<std::string>& rows);
std::vector<PaneSize> paneSizes(const std::vector<WinInfo>& windows);
std::vector<WinView> windowViews(const std::vector<WinInfo>& windows, const std::vector<PaneInfo>& panes);
// Whether `id` is `tag` followed by a decimal number that fits in 32 bits, as tmux prints
// session ("$"), window ("@") and pane ("%") ids: the only text from the server that may stand
// as a command's target.
bool isTmuxId(std::string_view id, char tag);
// The age of a session's last activity: "just now", "5 min. ago", "3 hr. ago", "2 days ago"...
std::string ago(int64_t now, int64_t then);

}  // namespace orvane
