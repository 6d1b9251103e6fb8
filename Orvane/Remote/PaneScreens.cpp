/*
 * Reads the tmux user defaults, refits a pane's view to a snapshot and refills it, and runs
 * HistoryQueue, which lets only one history fetch be in flight. The queue's calls go in a cycle:
 * add queues panes, next hands out one and marks it as being fetched, and arrived clears that mark
 * so next can hand out another. keepOnly drops panes that no longer exist.
 */
#include "PaneScreens.h"

#include "TerminalView.h"
#include "UserDefaults.h"

#include <QSettings>

#include <algorithm>

namespace orvane {

namespace {

int storedInt(const char* key, int fallback, int lowest, int highest)
{
    const QSettings settings(userDefaultsPath(), QSettings::IniFormat);
    bool ok = false;
    const int v = settings.value(QLatin1String(key)).toInt(&ok);
    // A missing value, one that is not an integer, or one outside [lowest, highest] all give the
    // fallback. Values out of range are not clamped, so 60000 history lines gives 10,000.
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
    // Resizes only when the snapshot's size differs, and fixes fixedGrid to that size before the
    // bytes are replayed into the terminal.
    if (pane.term.cols() != grid.cols || pane.term.rows() != grid.rows) {
        pane.fixedGrid = grid;
        pane.term.resize(grid.cols, grid.rows);
    }
    pane.receive(restoreBytes(snapshot));
}

void HistoryQueue::add(const std::vector<uint32_t>& panes)
{
    for (const uint32_t pane : panes)
        if (std::find(waiting.begin(), waiting.end(), pane) == waiting.end())
            waiting.push_back(pane);
}

void HistoryQueue::keepOnly(const std::vector<uint32_t>& panes)
{
    auto gone = [&](uint32_t pane) { return std::find(panes.begin(), panes.end(), pane) == panes.end(); };
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), gone), waiting.end());
    // Clearing the mark for a pane that has gone lets next() move on; otherwise the queue would
    // wait for an arrival that never comes.
    if (fetching && gone(*fetching))
        fetching.reset();
}

std::optional<uint32_t> HistoryQueue::next()
{
    if (fetching || waiting.empty())
        return std::nullopt;
    fetching = waiting.front();
    waiting.pop_front();
    return fetching;
}

void HistoryQueue::arrived(uint32_t pane)
{
    // An arrival for any pane other than the one being fetched leaves the queue unchanged.
    if (fetching == pane)
        fetching.reset();
}

}  // namespace orvane
