// Working with the panes of a tab: dragging its dividers, moving the focus between neighbours,
// splitting the focused pane and zooming it. In a tmux tab each becomes the tmux command that
// does it, and the result comes back with the next layout; a local tab keeps its two stacked
// panes.
#include "GlassView.h"

#include "UserDefaults.h"

#include <QSettings>
#include <QTimer>

#include <cmath>

namespace orvane {

namespace {

// One frame: a divider drag sends at most one resize-pane this often.
constexpr int kResizeIntervalMs = 16;

bool isTmuxTab(const TabModel& tab)
{
    return !tab.cells.empty();
}

std::string paneTarget(const TerminalView* pane)
{
    return "%" + std::to_string(*pane->paneID);
}

}  // namespace

bool TabModel::shows(size_t i) const
{
    return !zoomed || (i < panes.size() && panes[i] && panes[i]->paneID == zoomed);
}

std::vector<GlassView::DividerHandle> GlassView::dividerHandles() const
{
    if (tabs_.empty())
        return {};
    const TabModel& tab = *tabs_[size_t(active_)];
    if (!isTmuxTab(tab)) {
        if (const auto grab = dividerGrab())
            return {{*grab, Axis::TopBottom}};
        return {};
    }
    if (tab.zoomed || tab.panes.empty() || !tab.panes[0])
        return {};
    const double w = tab.panes[0]->cellWidth(), h = tab.panes[0]->cellHeight();
    const QRectF area = content();
    std::vector<DividerHandle> out;
    for (const Divider& d : dividers(tab.layout)) {
        const QRectF cells(area.left() + d.cells.x * w, area.top() + d.cells.y * h, d.cells.cols * w, d.cells.rows * h);
        // As the stacked divider's: 2 into the panes on either side.
        out.push_back({d.axis == Axis::LeftRight ? cells.adjusted(-2, 0, 2, 0) : cells.adjusted(0, -2, 0, 2), d.axis});
    }
    return out;
}

bool GlassView::beginDividerDrag(QPointF p)
{
    const auto handles = dividerHandles();
    for (size_t i = 0; i < handles.size(); ++i) {
        if (!handles[i].rect.contains(p))
            continue;
        draggingDivider_ = true;
        dragged_ = i;
        wantedResize_.reset();
        sentResize_.reset();
        return true;
    }
    return false;
}

void GlassView::dragDivider(double y)
{
    if (!dragged_ && !tabs_.empty() && isTmuxTab(*tabs_[size_t(active_)])) {
        // The first top-bottom divider: the one of two stacked panes.
        const auto handles = dividerHandles();
        const auto it = std::find_if(handles.begin(), handles.end(),
                                     [](const DividerHandle& d) { return d.axis == Axis::TopBottom; });
        if (it == handles.end())
            return;
        dragged_ = size_t(it - handles.begin());
    }
    dragDivider(QPointF(content().center().x(), y));
}

void GlassView::dragDivider(QPointF p)
{
    if (tabs_.empty())
        return;
    const QRectF c = content();
    TabModel& tab = *tabs_[size_t(active_)];
    if (!isTmuxTab(tab)) {
        if (link_)
            return;
        tab.ratio = std::clamp((p.y() - c.top() - 5) / (c.height() - 10), 0.15, 0.85);
        layoutPanes();
        return;
    }
    // The tree keeps its shape while a drag resizes it, so the divider keeps its index.
    const std::vector<Divider> all = dividers(tab.layout);
    if (!dragged_ || *dragged_ >= all.size() || tab.zoomed || tab.panes.empty() || !tab.panes[0])
        return;
    const Divider& d = all[*dragged_];
    const double w = tab.panes[0]->cellWidth(), h = tab.panes[0]->cellHeight();
    const int position = d.axis == Axis::LeftRight ? int(std::floor((p.x() - c.left()) / w))
                                                   : int(std::floor((p.y() - c.top()) / h));
    const auto resize = resizeForDrag(tab.layout, d, position);
    if (!resize || resize == wantedResize_)
        return;
    wantedResize_ = resize;
    sendResize();
}

void GlassView::sendResize()
{
    if (resizeThrottled_ || !wantedResize_ || wantedResize_ == sentResize_)
        return;
    const PaneResize& r = *wantedResize_;
    runLinked("resize-pane -t %" + std::to_string(r.pane) + (r.axis == Axis::LeftRight ? " -x " : " -y ") +
              std::to_string(r.size));
    sentResize_ = wantedResize_;
    resizeThrottled_ = true;
    QTimer::singleShot(kResizeIntervalMs, this, [this] {
        resizeThrottled_ = false;
        sendResize();
    });
}

void GlassView::endDividerDrag()
{
    draggingDivider_ = false;
    dragged_.reset();
    if (tabs_.empty() || isTmuxTab(*tabs_[size_t(active_)]) || link_)
        return;
    QSettings settings(userDefaultsToChange(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("splitRatio"), tabs_[size_t(active_)]->ratio);
}

bool GlassView::moveFocus(Direction direction)
{
    if (!shortcutApplies(WindowAction::FocusUp))
        return false;
    TabModel& tab = *tabs_[size_t(active_)];
    const TerminalView* focused = tab.focusedPane();
    if (isTmuxTab(tab) && focused && focused->paneID) {
        const auto next = neighbour(tab.layout, *focused->paneID, direction, recentPanes_);
        if (!next)
            return true;
        for (size_t i = 0; i < tab.panes.size(); ++i)
            if (tab.panes[i] && tab.panes[i]->paneID == next)
                selectRemotePane(tab, int(i));
        return true;
    }
    // Two stacked panes: up is the top one, down the bottom one.
    if (direction != Direction::Up && direction != Direction::Down)
        return true;
    const int index = direction == Direction::Up ? 0 : 1;
    if (link_) {
        selectRemotePane(tab, index);
        return true;
    }
    tab.focus = index;
    focusPane(tab);
    update();
    return true;
}

void GlassView::selectRemotePane(TabModel& tab, int index)
{
    tab.focus = index;
    if (TerminalView* pane = tab.focusedPane(); pane && pane->paneID) {
        runLinked("select-pane -t " + paneTarget(pane));
        std::erase(recentPanes_, *pane->paneID);
        recentPanes_.insert(recentPanes_.begin(), *pane->paneID);
        if (recentPanes_.size() > 64)
            recentPanes_.pop_back();
    }
    focusPane(tab);
    update();
}

bool GlassView::splitFocused(Axis axis)
{
    if (!shortcutApplies(WindowAction::SplitBeside))
        return false;
    if (const TerminalView* pane = tabs_[size_t(active_)]->focusedPane(); pane && pane->paneID)
        runLinked(std::string("split-window ") + (axis == Axis::LeftRight ? "-h" : "-v") + " -t " + paneTarget(pane));
    return true;
}

bool GlassView::toggleZoom()
{
    if (!shortcutApplies(WindowAction::ZoomPane))
        return false;
    if (const TerminalView* pane = tabs_[size_t(active_)]->focusedPane(); pane && pane->paneID)
        runLinked("resize-pane -Z -t " + paneTarget(pane));
    return true;
}

// Whether a shortcut does something here; when it does not, the key goes on to the pane.
bool GlassView::shortcutApplies(WindowAction action) const
{
    const size_t panes = tabs_.empty() ? 0 : tabs_[size_t(active_)]->panes.size();
    const bool tmux = link_ && !link_->inLogin && !link_->closed && panes > 0;
    switch (action) {
    case WindowAction::FocusLeft:
    case WindowAction::FocusRight:
    case WindowAction::FocusUp:
    case WindowAction::FocusDown:
        return panes > 1;
    case WindowAction::SplitBeside:
        return tmux;
    case WindowAction::ZoomPane:
        return tmux && panes > 1;
    default:
        return true;
    }
}

}  // namespace orvane
