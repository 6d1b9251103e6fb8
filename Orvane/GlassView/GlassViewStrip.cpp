// The tab strip when there are more tabs than fit: which tabs it shows, the wheel over it and
// the marks of the hidden tabs.
#include "GlassView.h"

#include <QWheelEvent>

#include <algorithm>

namespace orvane {

TabStripInputs GlassView::stripInputs() const
{
    TabStripInputs strip;
    strip.trafficLights = trafficLights();
    strip.palette = palette();
    strip.number = number_;
    strip.glowIndex = glowIndex_;
    strip.light = look_.isLight(glowIndex_);
    for (const auto& tab : tabs_) {
        strip.titles << (tab->bell ? QStringLiteral("\U0001F514 ") : QString()) + QString::fromStdString(tab->displayTitle());
        strip.zoomed << tab->zoomed.has_value();
    }
    strip.active = active_;
    strip.firstTab = stripFirst_;
    return strip;
}

TabStripLayout GlassView::stripLayout()
{
    const std::tuple<int, size_t, int> shown{active_, tabs_.size(), width()};
    if (shown != stripShown_) {
        stripShown_ = shown;
        stripFirst_ = firstTabShowing(stripInputs(), active_);
    }
    return layoutTabStrip(stripInputs());
}

// A mark chooses the nearest hidden tab on its side, which brings it into the strip.
bool GlassView::stripMarkPressed(QPointF p)
{
    const TabStripLayout strip = stripLayout();
    if (strip.markBefore.contains(p) && strip.hiddenBefore > 0) {
        selectTab(strip.hiddenBefore - 1);
        return true;
    }
    if (strip.markAfter.contains(p) && strip.hiddenAfter > 0) {
        selectTab(int(tabs_.size()) - strip.hiddenAfter);
        return true;
    }
    return strip.markBefore.contains(p) || strip.markAfter.contains(p);
}

// Over the strip the wheel (either way) chooses the next or previous tab a notch, as tab bars of
// Linux desktops do, so the active tab stays in view; elsewhere it does nothing.
void GlassView::wheelEvent(QWheelEvent* e)
{
    const QRectF band(trafficLights().right(), trafficLights().top(),
                      palette().left() - trafficLights().right(), trafficLights().height());
    if (!band.contains(e->position())) {
        e->ignore();
        return;
    }
    const QPoint angle = e->angleDelta();
    stripWheel_ -= (std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : angle.x()) / 120.0;
    const int tabs = int(std::trunc(stripWheel_));
    stripWheel_ -= tabs;
    if (tabs != 0 && !tabs_.empty())
        selectTab(std::clamp(active_ + tabs, 0, int(tabs_.size()) - 1));
    e->accept();
}

} // namespace orvane
