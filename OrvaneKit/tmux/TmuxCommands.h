// The commands a window sends tmux, built from typed values: pane and window ids become "%N" and
// "@N", sizes numbers, names single-quoted words. Session names and ids come checked
// (validSession, or "$N" from tmux's own listing) and go as they are.
#pragma once

#include "PaneEdits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::tmuxcmd {

std::string newWindow();
std::string selectWindow(uint32_t window);
std::string killWindow(uint32_t window);
// The command that renames a tmux window, with the name as one single-quoted word: quotes and
// control characters are dropped and "#" is doubled (tmux expands formats in the name). None
// when nothing of the name is left.
std::optional<std::string> renameWindow(uint32_t window, std::string_view name);

// A new pane beside (LeftRight) or below (TopBottom) the pane; tmux makes it the active one.
std::string splitPane(uint32_t pane, Axis axis);
std::string killPane(uint32_t pane);
std::string selectPane(uint32_t pane);
std::string zoomPane(uint32_t pane);
std::string resizePane(const PaneResize& resize);
// Keys by tmux's names, each quoted as tmux reads it and separated by blanks, to a pane in a mode.
std::string sendKeys(uint32_t pane, std::string_view quotedKeys);
// A format printed for one pane, or for every pane of a window or of the session.
std::string displayPane(uint32_t pane, std::string_view format);
std::string listWindowPanes(uint32_t window, std::string_view format);
std::string listSessionPanes(std::string_view format);

std::string newSession(std::string_view name);
std::string switchClient(std::string_view session);
std::string killSession(std::string_view session);

}  // namespace orvane::tmuxcmd
