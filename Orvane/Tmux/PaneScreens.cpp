/*
 * Reads the tmux history and pause settings from the user defaults with range checks, and resizes
 * and refills a pane from a snapshot. It also holds the per-pane flood counting and a fingerprint
 * that tells whether a screen changed between looks. HistoryQueue hands out one pane at a time and
 * holds it as `fetching` until arrived or keepOnly clears it.
 */
#include "PaneScreens.h"

#include "TerminalView.h"
#include "UserDefaults.h"

#include <QSettings>

#include <algorithm>
#include <functional>
#include <string_view>

namespace orvane {

namespace {

// Returns the fallback when the key is missing, is not an integer, or lies outside [lowest,
// highest]. For example, 60000 for history gives 10,000. The file is opened on every call, so a
// changed default is seen on the next read.
int storedInt(const char* key, int fallback, int lowest, int highest)
{
    const QSettings settings(userDefaultsPath(), QSettings::IniFormat);
    bool ok = false;
    const int v = settings.value(QLatin1String(key)).toInt(&ok);
    return ok && v >= lowest && v <= highest ? v : fallback;
}

}  // namespace

int tmuxHistoryLines()
{
    return storedInt("tmuxHistoryLines", kDefaultHistoryLines, 0, kMaxHistoryLines);
}

int tmuxPauseAfter()
{
    return storedInt("tmuxPauseAfter", kDefaultPauseAfter, 0, 3600);
}

void applySnapshot(TerminalView& pane, const PaneSnapshot& snapshot)
{
    const TerminalView::Grid grid{snapshot.state.width, snapshot.state.height};
    // The grid is changed only when the snapshot's size differs from the terminal's, and that
    // happens before the restore bytes are fed, so they land on a grid of tmux's size.
    if (pane.term.cols() != grid.cols || pane.term.rows() != grid.rows)
        pane.setFixedGrid(grid);
    pane.receive(restoreBytes(snapshot));
}

bool PaneFlow::floods(size_t bytes, uint64_t ageMs, Clock::time_point now)
{
    lastOutput = now;
    // A window older than 100 ms starts afresh with only this chunk. For example, 200 KB at 0 ms
    // plus 100 KB at 50 ms is 300 KB, which is over 256 KB and floods; the same 100 KB at 150 ms
    // opens a new window instead.
    if (now - windowStart > kWindow) {
        windowStart = now;
        windowBytes = 0;
    }
    windowBytes += bytes;
    // Within 300 ms of resumedAt the limit drops to 64 KB. Output that tmux reports as more than
    // 150 ms old floods whatever its size.
    const size_t limit = now - resumedAt < kAfterResume ? kFloodBytesAfterResume : kFloodBytes;
    return windowBytes > limit || ageMs > kLateMs;
}

size_t PaneFlow::look(const PaneSnapshot& snapshot)
{
    // Seeds the hash from the history size, then mixes in the cursor (X in the high bits, Y in the
    // low bits) and each row of the screen and then of the primary, using the usual hash-combine
    // step.
    size_t h = std::hash<int64_t>{}(snapshot.state.historySize);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(size_t(snapshot.state.cursorX) << 32 | size_t(snapshot.state.cursorY));
    for (const auto* rows : {&snapshot.screen, &snapshot.primary})
        for (const Bytes& row : *rows)
            mix(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(row.data()), row.size())));
    return h;
}

void HistoryQueue::add(const std::vector<uint32_t>& panes)
{
    // A linear search keeps the first-queued order and each pane once. The pane being fetched is
    // not checked, so it can be queued again.
    for (const uint32_t pane : panes)
        if (std::find(waiting.begin(), waiting.end(), pane) == waiting.end())
            waiting.push_back(pane);
}

void HistoryQueue::keepOnly(const std::vector<uint32_t>& panes)
{
    auto gone = [&](uint32_t pane) { return std::find(panes.begin(), panes.end(), pane) == panes.end(); };
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), gone), waiting.end());
    // Clearing a gone pane's fetch lets next hand out another pane instead of waiting for an
    // arrival that will never come.
    if (fetching && gone(*fetching))
        fetching.reset();
}

std::optional<uint32_t> HistoryQueue::next()
{
    // Nothing is handed out while a fetch is in flight, which keeps captures one at a time.
    if (fetching || waiting.empty())
        return std::nullopt;
    fetching = waiting.front();
    waiting.pop_front();
    return fetching;
}

void HistoryQueue::arrived(uint32_t pane)
{
    // An arrival for any pane other than the one being fetched is ignored, for example one dropped
    // earlier by keepOnly.
    if (fetching == pane)
        fetching.reset();
}

}  // namespace orvane
