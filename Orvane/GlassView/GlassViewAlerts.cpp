// The bell and desktop notifications of a window's panes: the urgency hint and a mark on the
// tab for a bell out of sight, a visual bell where the user wants one, and notifications from
// panes that are not in front, which a click on the notification brings there.
#include "DesktopNotifications.h"
#include "GlassView.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QSettings>

namespace orvane {

namespace {

// At most one notification from a pane in this time; later ones in it are dropped.
constexpr auto kNotificationGap = std::chrono::seconds(2);
// Bells closer than this count as one.
constexpr auto kBellGap = std::chrono::milliseconds(100);

// The user default "bell": "visual" lights the pane up; "none", the default, does not.
bool visualBell()
{
    return QSettings(userDefaultsPath(), QSettings::IniFormat).value(QStringLiteral("bell")).toString() ==
           QStringLiteral("visual");
}

}  // namespace

std::optional<size_t> GlassView::tabOf(const TerminalView* pane) const
{
    for (size_t t = 0; t < tabs_.size(); ++t)
        for (const auto& p : tabs_[t]->panes)
            if (p == pane)
                return t;
    return std::nullopt;
}

void GlassView::paneBell(TerminalView* pane)
{
    const auto now = std::chrono::steady_clock::now();
    const auto tab = tabOf(pane);
    if (!tab || now - lastBell_ < kBellGap)
        return;
    lastBell_ = now;
    if (!window()->isActiveWindow())
        QApplication::alert(window());
    if (int(*tab) != active_ && !tabs_[*tab]->bell) {
        tabs_[*tab]->bell = true;
        update();
    }
    if (visualBell())
        pane->flash();
}

void GlassView::paneNotified(TerminalView* pane, const DesktopNotification& note)
{
    const auto tab = tabOf(pane);
    if (!tab)
        return;
    if (window()->isActiveWindow() && int(*tab) == active_ && tabs_[*tab]->focusedPane() == pane)
        return;  // the user is looking at it
    const auto now = std::chrono::steady_clock::now();
    if (notified_.size() > 256)
        notified_.clear();
    auto& last = notified_[pane];
    if (last != std::chrono::steady_clock::time_point{} && now - last < kNotificationGap)
        return;
    last = now;
    const QString tabName = QString::fromStdString(tabs_[*tab]->displayTitle());
    const QString title = QString::fromStdString(note.title);
    // Notification services read the body as simple markup: the program's text is escaped.
    const QString body = QString::fromStdString(note.body).toHtmlEscaped();
    const QPointer<GlassView> view(this);
    const QPointer<TerminalView> target(pane);
    DesktopNotifications::instance().show(title.isEmpty() ? tabName : title + QStringLiteral(" \u2014 ") + tabName,
                                          body, [view, target] {
                                              if (view && target)
                                                  view->bringToFront(target);
                                          });
}

void GlassView::bringToFront(TerminalView* pane)
{
    const auto tab = tabOf(pane);
    if (!tab)
        return;
    QWidget* w = window();
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
    TabModel& model = *tabs_[*tab];
    for (size_t i = 0; i < model.panes.size(); ++i)
        if (model.panes[i] == pane)
            model.focus = int(i);
    selectTab(int(*tab));
}

}  // namespace orvane
