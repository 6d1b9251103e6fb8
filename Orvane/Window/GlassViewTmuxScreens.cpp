// A tmux window's panes kept as tmux has them: snapshots applied as they come, each pane's
// history fetched after the attach (the visible tab's first, one pane at a time), and panes
// that tmux paused marked and resumed once they are seen and the window keeps up.
#include "GlassView.h"

#include <QTimer>

namespace orvane {

namespace {

// How often paused panes are looked at, and how old output may be when it arrives for the
// window still to count as keeping up.
constexpr int kResumeCheckMs = 250;
constexpr uint64_t kCaughtUpMs = 1000;

}  // namespace

void GlassView::paneSnapshot(const PaneSnapshot& snapshot)
{
    RemoteLink& link = *link_;
    if (snapshot.history) {
        link.history.arrived(snapshot.pane);
        fetchHistory({});
    }
    const auto it = link.panes.find(snapshot.pane);
    if (it != link.panes.end() && it->second)
        applySnapshot(*it->second, snapshot);
}

void GlassView::fetchHistory(const std::vector<uint32_t>& fresh)
{
    RemoteLink& link = *link_;
    if (link.historyLines <= 0)
        return;
    std::vector<uint32_t> panes;
    for (const auto& [id, pane] : link.panes)
        panes.push_back(id);
    link.history.keepOnly(panes);
    // The panes of the tab shown first.
    std::vector<uint32_t> ordered = fresh;
    if (!tabs_.empty()) {
        const TabModel& shown = *tabs_[size_t(active_)];
        std::stable_partition(ordered.begin(), ordered.end(), [&](uint32_t id) {
            return std::any_of(shown.panes.begin(), shown.panes.end(),
                               [&](const QPointer<TerminalView>& p) { return p && p->paneID == id; });
        });
    }
    link.history.add(ordered);
    if (const auto pane = link.history.next())
        link.client->requestSnapshot(*pane, link.historyLines);
}

void GlassView::panePaused(uint32_t id, bool paused)
{
    RemoteLink& link = *link_;
    const auto it = link.panes.find(id);
    TerminalView* pane = it != link.panes.end() ? it->second.data() : nullptr;
    if (paused)
        link.paused[id] = false;
    else
        link.paused.erase(id);
    if (pane) {
        pane->notice = paused ? QStringLiteral("Paused \u2014 output resumes when you look at this pane") : QString();
        pane->update();
    }
    if (paused && !link.resumeCheckArmed) {
        link.resumeCheckArmed = true;
        QTimer::singleShot(kResumeCheckMs, this, [this] { resumePaused(); });
    }
}

void GlassView::resumePaused()
{
    if (!link_ || link_->closed)
        return;
    RemoteLink& link = *link_;
    link.resumeCheckArmed = false;
    const bool caughtUp = link.outputAgeMs < kCaughtUpMs;
    link.outputAgeMs = 0;
    const bool minimized = window() && window()->isMinimized();
    for (auto& [id, asked] : link.paused) {
        const auto it = link.panes.find(id);
        if (it == link.panes.end() || !it->second) {
            asked = true;  // gone: the listing forgets it
            continue;
        }
        if (!asked && caughtUp && !minimized && it->second->isVisible()) {
            asked = true;
            link.client->resumePane(id);
        }
    }
    std::erase_if(link.paused, [&](const auto& entry) { return !link.panes.contains(entry.first); });
    if (!link.paused.empty()) {
        link.resumeCheckArmed = true;
        QTimer::singleShot(kResumeCheckMs, this, [this] { resumePaused(); });
    }
}

}  // namespace orvane
