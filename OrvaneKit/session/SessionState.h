// The windows of the last session, as saved when the application quits and read when it starts
// again: each window's frame and screen, its kind (local shells, a tmux session, a plain ssh
// shell), its server and session, and the tabs of a local window with their folders.
// The model and its JSON form; QtCore only for reading JSON.
#pragma once

#include "PaneTree.h"
#include "ServerList.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The most windows and tabs a saved session brings back; more are dropped.
inline constexpr size_t kMaxSavedWindows = 6;
inline constexpr size_t kMaxSavedTabs = 40;
// The most panes a saved tab brings back; a tab with more comes back with its first ones.
inline constexpr size_t kMaxSavedPanes = 16;
// A session file longer than this is not read.
inline constexpr size_t kMaxSessionBytes = 1 << 20;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const Box&, const Box&) = default;
};

struct SavedTab {
    std::optional<std::string> name;  // only a name the user gave it
    std::vector<std::string> folders; // one per pane in the tree's order, absolute
    // The panes' splits; its pane ids are indexes into `folders`. One pane: a single leaf.
    PaneNode layout = PaneNode::leaf(0, {0, 0, 80, 24});
    int focus = 0;                    // the focused pane
    std::optional<int> zoomed;        // the pane shown alone at the whole tab

    friend bool operator==(const SavedTab&, const SavedTab&) = default;
};

struct SavedWindow {
    enum class Kind { Local, Tmux, Shell };
    enum class State { Normal, Maximized, FullScreen };
    Kind kind = Kind::Local;
    // The frame in global coordinates (the normal one when maximised or in full screen), none
    // when the saved one was unusable, and the name of the screen it was on.
    std::optional<Box> frame;
    std::string screen;
    State state = State::Normal;
    // Tmux and Shell: the server by id and target ("local" and an empty target: this machine's
    // tmux); Tmux: the session's name.
    std::string serverId;
    std::string serverTarget;
    std::string session;
    // Local and Shell: the tabs, at least one, and the active one.
    std::vector<SavedTab> tabs;
    int active = 0;

    friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};

struct SavedSession {
    std::vector<SavedWindow> windows;
    int front = 0; // the window the user worked in last

    friend bool operator==(const SavedSession&, const SavedSession&) = default;
};

inline constexpr std::string_view kLocalServerId = "local";
// The server of a window opened for a target of its own (ORVANE_CONNECT), in no list: it comes
// back by its target.
inline constexpr std::string_view kConnectServerId = "connect";

// The session as JSON (one object, the keys in a fixed order, so equal sessions give equal text).
std::string sessionJson(const SavedSession& session);

// Panes stacked top to bottom in a window of 80x24 cells, the first taking `firstShare` of the
// rows (the others share the rest evenly): what an older session file's split means.
PaneNode stackedLayout(size_t panes, double firstShare = 0.5);

// Reads a session written by sessionJson. None when the text is not such a session at all (not
// JSON, not an object, another version): the caller ignores the file. Within a session, what
// cannot be used is mended or left out: a window of an unknown kind or without its server is
// dropped, a tab's layout that does not hold exactly its panes is made a stack of them, a
// folder that is not an absolute path to a folder (isFolder) becomes `home`, a frame
// with absurd numbers is dropped, indexes are clamped, counts capped, names made printable.
std::optional<SavedSession> parseSession(std::string_view text, const std::string& home,
                                         const std::function<bool(const std::string&)>& isFolder);
// Whether the path names a folder (following links).
bool isFolderPath(const std::string& path);

// The saved server a window was bound to: the one with the same id and target, else the first
// with that target (its line moved), else none (it was removed).
std::optional<Server> findSavedServer(const std::vector<Server>& servers, const std::string& id,
                                      const std::string& target);

struct ScreenBox {
    std::string name;
    Box geometry;  // the whole screen
    Box available; // without panels and docks
};

// Where a restored frame goes on the screens there are now (the first one primary): where it
// was while at least 80 points of it in each direction are on a screen; else, shrunk to fit,
// centred on its own screen when that still exists, else on the primary one. Unchanged without
// screens.
Box placeFrame(const Box& frame, const std::string& screen, const std::vector<ScreenBox>& screens);

} // namespace orvane
