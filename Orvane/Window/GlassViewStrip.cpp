// The tab strip when there are more tabs than fit: which tabs it shows, the wheel over it and
// the marks of the hidden tabs.
#include "GlassView.h"

#include <QWheelEvent>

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
        strip.titles << QString::fromStdString(tab->displayTitle());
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

void GlassView::scrollStrip(int tabs)
{
    stripFirst_ += tabs;
    stripFirst_ = layoutTabStrip(stripInputs()).first;
    update();
}

bool GlassView::stripMarkPressed(QPointF p)
{
    if (strip_.markBefore.contains(p)) {
        scrollStrip(-1);
        return true;
    }
    if (strip_.markAfter.contains(p)) {
        scrollStrip(1);
        return true;
    }
    return false;
}

// Over the strip the wheel (either way) scrolls it a tab a notch; elsewhere it does nothing.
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
    if (tabs != 0)
        scrollStrip(tabs);
    e->accept();
}

} // namespace orvane
