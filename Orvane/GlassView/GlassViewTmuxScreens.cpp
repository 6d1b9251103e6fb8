// A tmux window's panes kept as tmux has them: snapshots applied as they come, each pane's
// history fetched after the attach (the visible tab's first, one pane at a time), and panes
// whose output floods the one stream from tmux paused, looked at while shown, and resumed when
// they calm down or are typed into (PaneFlow).
#include "GlassView.h"

#include <QTimer>

namespace orvane {


void GlassView::paneSnapshot(const PaneSnapshot& snapshot)
{
    TmuxLink& link = *link_;
    if (snapshot.history) {
        link.history.arrived(snapshot.pane);
        fetchHistory({});
    }
    if (const auto flow = link.flow.find(snapshot.pane); flow != link.flow.end()) {
        PaneFlow& f = flow->second;
        if (snapshot.history)
            f.missed = false;
        if (f.paused && f.looking) {
            f.looking = false;
            const size_t look = PaneFlow::look(snapshot);
            f.calm = f.lastLook == look;
            f.lastLook = look;
        }
    }
    const auto it = link.panes.find(snapshot.pane);
    if (it != link.panes.end() && it->second)
        applySnapshot(*it->second, snapshot);
}

void GlassView::fetchHistory(const std::vector<uint32_t>& fresh)
{
    TmuxLink& link = *link_;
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

bool GlassView::admitOutput(uint32_t pane, size_t bytes, uint64_t ageMs)
{
    TmuxLink& link = *link_;
    const auto now = PaneFlow::Clock::now();
    PaneFlow& f = link.flow[pane];
    if (f.pausing || f.paused)
        return false;  // a snapshot shows what it printed
    // tmux before 3.2 cannot pause a pane: its output keeps coming.
    if (!f.floods(bytes, ageMs, now) || !link.client->pausePane(pane))
        return true;
    // Flooding again right after a resume: wait longer before the next one.
    f.backoff = now - f.resumedAt < PaneFlow::kRefloodWithin
                    ? std::min(f.backoff * 2, PaneFlow::Clock::duration(PaneFlow::kMaxBackoff))
                    : PaneFlow::Clock::duration(PaneFlow::kFirstBackoff);
    f.pausing = true;
    f.missed = true;
    f.asked = now;
    armFlowTimer();
    return false;
}

void GlassView::panePaused(uint32_t id, bool paused)
{
    TmuxLink& link = *link_;
    PaneFlow& f = link.flow[id];
    const auto now = PaneFlow::Clock::now();
    f.pausing = false;
    f.resuming = false;
    f.paused = paused;
    f.looking = false;
    f.calm = false;
    f.lastLook.reset();
    if (paused) {
        f.missed = true;  // tmux dropped what it held
        f.nextLook = now;
        f.nextResume = now + f.backoff;
    } else {
        f.resumedAt = now;
        f.windowStart = now;
        f.windowBytes = 0;
    }
    const auto it = link.panes.find(id);
    if (it != link.panes.end() && it->second && !it->second->notice.isEmpty()) {
        it->second->notice.clear();
        it->second->update();
    }
    armFlowTimer();
}

void GlassView::typedIntoPane(uint32_t id)
{
    const auto it = link_->flow.find(id);
    if (it == link_->flow.end() || !(it->second.paused || it->second.pausing))
        return;
    // The user wants to see this pane answer (Ctrl+C in a flood): resume it at once.
    it->second.typedInto = true;
    it->second.backoff = PaneFlow::kFirstBackoff;
    QTimer::singleShot(20, this, [view = QPointer<GlassView>(this)] {
        if (view)
            view->flowTick();
    });
}

void GlassView::armFlowTimer()
{
    if (!flowTimer_) {
        flowTimer_ = new QTimer(this);
        flowTimer_->setInterval(50);
        connect(flowTimer_, &QTimer::timeout, this, &GlassView::flowTick);
    }
    if (!flowTimer_->isActive())
        flowTimer_->start();
}

void GlassView::flowTick()
{
    if (!link_ || link_->closed || link_->lost || link_->inLogin) {
        if (flowTimer_)
            flowTimer_->stop();
        return;
    }
    TmuxLink& link = *link_;
    const auto now = PaneFlow::Clock::now();
    const bool minimized = window() && window()->isMinimized();
    bool watching = false;
    for (auto it = link.flow.begin(); it != link.flow.end();) {
        const auto pane = link.panes.find(it->first);
        if (pane == link.panes.end() || !pane->second) {
            it = link.flow.erase(it);  // gone
            continue;
        }
        const uint32_t id = it->first;
        PaneFlow& f = it->second;
        const bool shown = !minimized && pane->second->isVisible();
        if (f.looking && now - f.nextLook > std::chrono::seconds(1))
            f.looking = false;  // the snapshot never came (tmux refused it)
        if ((f.pausing || f.resuming) && now - f.asked > std::chrono::seconds(2)) {
            // tmux never answered: take the pane as flowing again.
            f.pausing = f.resuming = f.paused = false;
        }
        if (f.paused && !f.resuming) {
            watching = true;
            if (f.typedInto || (shown && f.calm && now >= f.nextResume)) {
                f.typedInto = false;
                f.resuming = true;
                f.asked = now;
                link.client->resumePane(id);
            } else if (shown && !f.looking && now >= f.nextLook) {
                f.looking = true;
                f.nextLook = now + PaneFlow::kLookEvery;
                link.client->requestSnapshot(id, std::nullopt);
            } else if (!shown) {
                f.lastLook.reset();
                f.calm = false;
            }
        } else if (f.pausing || f.resuming) {
            watching = true;
        } else if (f.missed && now - f.lastOutput > PaneFlow::kCalmForHistory &&
                   now - f.resumedAt > PaneFlow::kCalmForHistory) {
            // Calm again after printing while paused: its scrollback comes from tmux.
            f.missed = false;
            if (link.historyLines > 0)
                link.client->requestSnapshot(id, link.historyLines);
        } else if (f.missed) {
            watching = true;
        }
        ++it;
    }
    if (!watching && flowTimer_)
        flowTimer_->stop();
}

}  // namespace orvane
