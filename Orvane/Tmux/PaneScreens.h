// Keeping tmux panes as tmux has them: the user defaults for history and flow control, a
// snapshot applied to a pane's view, and the queue that fetches each pane's history in turn.
#pragma once

#include "PaneState.h"

#include <chrono>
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

// How one tmux pane's output is let through. tmux sends every pane's output down one stream,
// so a pane that floods it (a build log, `yes`) would hold up the echo of a key typed into the
// pane beside it for as long as the backlog takes to drain. Such a pane is paused instead: tmux
// keeps its output back, its screen is taken afresh a few times a second while it is shown, and
// it is resumed when its screen stops changing (with a growing wait while it floods again at
// once) or as soon as it is typed into.
struct PaneFlow {
    using Clock = std::chrono::steady_clock;
    // A pane floods when this many bytes arrive within the window, fewer just after a resume
    // (what came before the pause keeps coming), or when tmux held its output this long.
    static constexpr auto kWindow = std::chrono::milliseconds(100);
    static constexpr size_t kFloodBytes = 256 * 1024;
    static constexpr size_t kFloodBytesAfterResume = 64 * 1024;
    static constexpr auto kAfterResume = std::chrono::milliseconds(300);
    static constexpr uint64_t kLateMs = 150;
    // While paused and shown: a look every kLookEvery; a resume after the screen stayed the same
    // for two looks, no sooner than `backoff` after the pause, which doubles up to kMaxBackoff
    // while the pane floods again right after each resume.
    static constexpr auto kLookEvery = std::chrono::milliseconds(100);
    static constexpr auto kFirstBackoff = std::chrono::milliseconds(250);
    static constexpr auto kMaxBackoff = std::chrono::milliseconds(5000);
    // Flooding again within this time of a resume counts as flooding right after it.
    static constexpr auto kRefloodWithin = std::chrono::milliseconds(1000);
    // A pane that printed while paused gets its history again once it has been calm this long.
    static constexpr auto kCalmForHistory = std::chrono::milliseconds(1000);

    bool pausing = false;   // a pause was asked for; the pane's output is dropped from then on
    bool paused = false;    // tmux holds the pane's output back
    bool resuming = false;  // a resume was asked for
    bool missed = false;    // output was dropped: the scrollback lacks it until it is fetched again
    bool looking = false;   // a snapshot is on its way
    bool calm = false;      // the last two snapshots showed the same
    bool typedInto = false; // the user typed into the paused pane: resume at once
    std::optional<size_t> lastLook;
    Clock::time_point asked{};       // when the pause or resume was asked for
    Clock::time_point windowStart{};
    size_t windowBytes = 0;
    Clock::time_point resumedAt{};
    Clock::time_point lastOutput{};
    Clock::time_point nextLook{};
    Clock::time_point nextResume{};
    Clock::duration backoff = kFirstBackoff;

    // Counts output that arrived, `ageMs` as old as tmux said it was; true when the pane floods.
    bool floods(size_t bytes, uint64_t ageMs, Clock::time_point now);
    // What a snapshot showed, to tell whether the screen changed between two looks.
    static size_t look(const PaneSnapshot& snapshot);
};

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
