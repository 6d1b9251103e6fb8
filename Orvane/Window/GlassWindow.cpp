/*
 * A frameless, translucent top-level window that holds one content widget and lays it out edge to
 * edge. Moves, resizes, state changes and activation are reported through callbacks, and
 * activation is also passed on to the registry and to the content. Closing asks mayClose once,
 * then runs teardown and onClose, and closed_ keeps this from repeating until the window is shown
 * again.
 */
#include "GlassWindow.h"

#include "WindowFrames.h"
#include "WindowRegistry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace orvane {

GlassWindow::GlassWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Closing only hides the window, so it can be shown again later.
    setAttribute(Qt::WA_DeleteOnClose, false);  // the application keeps its windows
    setMouseTracking(true);
    setMinimumSize(kMinimumWindowWidth, kMinimumWindowHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With an empty frame the window keeps its default geometry.
    if (!frame.isEmpty())
        setGeometry(frame);
}

void GlassWindow::setContentView(QWidget* view)
{
    // Without this check, setting the same view again would schedule the kept view for deletion.
    if (content_ == view)
        return;
    if (content_) {
        layout()->removeWidget(content_);
        // The window owns its content, so the replaced view is removed from the layout and deleted
        // later.
        content_->deleteLater();
    }
    content_ = view;
    if (view) {
        view->setParent(this);
        view->setMouseTracking(true);
        layout()->addWidget(view);
        view->show();
    }
}

void GlassWindow::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void GlassWindow::toggleZoom()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

bool GlassWindow::frameIsSavable() const
{
    // A maximized frame still counts as savable.
    return !isFullScreen() && !isMinimized();
}

void GlassWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (const auto changed = onFrameChanged)
        changed();
}

void GlassWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (const auto changed = onFrameChanged)
        changed();
}

void GlassWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only the window itself hears of activation, not its content: tell both the registry and
    // the content (which redraws its strip and becomes the front view).
    if (event->type() == QEvent::ActivationChange && content_) {
        if (isActiveWindow())
            WindowRegistry::shared().noteActivated(content_);
        QEvent changed(QEvent::ActivationChange);
        QCoreApplication::sendEvent(content_, &changed);
    }
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange)
        if (const auto changed = onStateChanged)
            changed();
}

void GlassWindow::showEvent(QShowEvent* event)
{
    // Reset so that the next close asks mayClose and runs the callbacks again.
    closed_ = false;
    QWidget::showEvent(event);
}

void GlassWindow::closeEvent(QCloseEvent* event)
{
    // A veto ignores the event and leaves the window open; once closed_ is set, a further close is
    // accepted without asking.
    if (!closed_)
        if (const auto ask = mayClose; ask && !ask()) {
            event->ignore();
            return;
        }
    event->accept();
    if (closed_)
        return;
    // Set before the callbacks run, so a close they trigger returns at the check above.
    closed_ = true;
    // Copies: either action may drop the window's callbacks (or schedule its deletion).
    if (const auto stop = teardown)
        stop();
    if (const auto done = onClose)
        done();
}

}  // namespace orvane
