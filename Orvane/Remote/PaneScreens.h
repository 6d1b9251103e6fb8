// Keeping tmux panes as tmux has them: the user defaults for history and flow control, a
// snapshot applied to a pane's view, and the queue that fetches each pane's history in turn.
#pragma once

#include "PaneState.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace orvane {

class TerminalView;

// Lines of history a tmux pane gets when it is attached: the user default "tmuxHistoryLines",
// 10,000 unless set to a number in 0...50,000 (0: none).
inline constexpr int kDefaultHistoryLines = 10'000;
inline constexpr int kMaxHistoryLines = 50'000;
int tmuxHistoryLines();

// Seconds a pane's output may wait for this window before tmux pauses the pane: the user
// default "tmuxPauseAfter", 5 unless set to a number in 0...3600 (0: never paused). tmux
// before 3.2 has no flow control, and the setting is not sent.
inline constexpr int kDefaultPauseAfter = 5;
int tmuxPauseAfter();

// Shows a snapshot in a pane's view: its terminal takes the snapshot's size (tmux's at that
// moment), then is rebuilt from it.
void applySnapshot(TerminalView& pane, const PaneSnapshot& snapshot);

// Panes waiting for their history, fetched one at a time so that a long capture holds up the
// output of the panes already shown for as long as one pane's history takes, not all of them.
struct HistoryQueue {
    std::deque<uint32_t> waiting;
    std::optional<uint32_t> fetching;

    // Queues panes in order, each once.
    void add(const std::vector<uint32_t>& panes);
    // Forgets panes not in `panes` (they are gone), the one being fetched included.
    void keepOnly(const std::vector<uint32_t>& panes);
    // The pane to fetch now, if none is being fetched; it becomes the one being fetched.
    std::optional<uint32_t> next();
    // A pane's history arrived.
    void arrived(uint32_t pane);
};

}  // namespace orvane
