// Working with the panes of a tab: dragging its dividers, moving the focus between neighbours,
// splitting the focused pane and zooming it. A local tab edits its tree at once, with tmux's own
// arithmetic; in a tmux tab each becomes the tmux command that does it, and the result comes back
// with the next layout.
#include "GlassView.h"
#include "TabControl.h"
#include "TmuxCommands.h"

#include <QTimer>

#include <cmath>

namespace orvane {

namespace {

// One frame: a divider drag sends at most one resize-pane this often.
constexpr int kResizeIntervalMs = 16;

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
    if (tab.zoomed || tab.panes.size() < 2 || !tab.panes[0])
        return {};
    const double w = tab.panes[0]->cellWidth(), h = tab.panes[0]->cellHeight();
    const QRectF area = content();
    std::vector<DividerHandle> out;
    for (const Divider& d : dividers(tab.layout)) {
        const QRectF cells(area.left() + d.cells.x * w, area.top() + d.cells.y * h, d.cells.cols * w, d.cells.rows * h);
        // 2 into the panes on either side.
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
    if (!dragged_) {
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
    // The tree keeps its shape while a drag resizes it, so the divider keeps its index.
    const std::vector<Divider> all = dividers(tab.layout);
    if (!dragged_ || *dragged_ >= all.size() || tab.zoomed || tab.panes.empty() || !tab.panes[0])
        return;
    const Divider& d = all[*dragged_];
    const double w = tab.panes[0]->cellWidth(), h = tab.panes[0]->cellHeight();
    const int position = d.axis == Axis::LeftRight ? int(std::floor((p.x() - c.left()) / w))
                                                   : int(std::floor((p.y() - c.top()) / h));
    control_->moveDivider(d, position);
}

void GlassView::sendResize()
{
    if (resizeThrottled_ || !wantedResize_ || wantedResize_ == sentResize_)
        return;
    runLinked(tmuxcmd::resizePane(*wantedResize_));
    sentResize_ = wantedResize_;
    resizeThrottled_ = true;
    QTimer::singleShot(kResizeIntervalMs, this, [this] {
        resizeThrottled_ = false;
        sendResize();
    });
}

void GlassView::endDividerDrag()
{
    const bool dragged = dragged_.has_value();
    draggingDivider_ = false;
    dragged_.reset();
    if (dragged)
        control_->dividerReleased();
}

bool GlassView::moveFocus(Direction direction)
{
    if (!shortcutApplies(WindowAction::FocusUp))
        return false;
    const TabModel& tab = *tabs_[size_t(active_)];
    const TerminalView* focused = tab.focusedPane();
    if (!focused || !focused->paneID)
        return true;
    const auto next = neighbour(tab.layout, *focused->paneID, direction, recentPanes_);
    if (const auto at = next ? tab.indexOf(*next) : std::nullopt)
        control_->focus(*at);
    return true;
}

void GlassView::notePaneChosen(uint32_t id)
{
    std::erase(recentPanes_, id);
    recentPanes_.insert(recentPanes_.begin(), id);
    if (recentPanes_.size() > 64)
        recentPanes_.pop_back();
}

bool GlassView::splitFocused(Axis axis)
{
    if (!shortcutApplies(WindowAction::SplitBeside))
        return false;
    control_->split(axis);
    return true;
}

bool GlassView::toggleZoom()
{
    if (!shortcutApplies(WindowAction::ZoomPane))
        return false;
    control_->zoom();
    return true;
}

void GlassView::showTabPanes(const TabModel& tab)
{
    for (size_t i = 0; i < tab.panes.size(); ++i)
        if (tab.panes[i])
            tab.panes[i]->setVisible(tab.shows(i));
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
        return panes > 0 && (!link_ || tmux);
    case WindowAction::ZoomPane:
        return panes > 1 && (!link_ || tmux);
    default:
        return true;
    }
}

}  // namespace orvane
