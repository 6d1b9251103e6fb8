// A tmux window whose link ended without tmux ending it (the ssh process died, the network
// went away): it keeps its tabs, shows the state over the panes and attaches again by itself
// with a growing pause, at once when a key is pressed. tmux's own end closes it as before.
#include "GlassView.h"

#include "ReconnectOverlay.h"
#include "TransportError.h"
#include "Transports.h"

#include <QKeyEvent>
#include <QTimer>

namespace orvane {

namespace {

// The last line of what the failed attempt printed (ssh's complaint), as it may be shown.
std::string lastLine(const std::string& text)
{
    const size_t end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos)
        return {};
    const size_t start = text.find_last_of("\r\n", end);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return printableName(text.substr(from, std::min<size_t>(end + 1 - from, 200)));
}

}  // namespace

const ReconnectOverlay* GlassView::reconnectOverlay() const
{
    return reconnectOverlay_;
}

bool GlassView::canReattach() const
{
    return link_ && reattachTransport(*link_->transport, link_->sessionName, link_->sessionId);
}

void GlassView::linkLost(const std::string& reason)
{
    TmuxLink& link = *link_;
    link.lost = true;
    link.client->finish();
    retryReason_ = reason;
    retryIn_ = reattachDelay(retryAttempt_);
    if (!retryTimer_) {
        retryTimer_ = new QTimer(this);
        retryTimer_->setInterval(1000);
        connect(retryTimer_, &QTimer::timeout, this, &GlassView::retryTick);
    }
    retryTimer_->start();
    showLinkState();
}

void GlassView::retryTick()
{
    if (tornDown_ || !link_ || !link_->lost) {
        retryTimer_->stop();
        return;
    }
    if (--retryIn_ <= 0)
        retryLink();
    else
        showLinkState();
}

void GlassView::retryLink()
{
    if (tornDown_ || !link_ || !link_->lost)
        return;
    retryTimer_->stop();
    auto transport = reattachTransport(*link_->transport, link_->sessionName, link_->sessionId);
    if (!transport) {
        giveUpLink(loginClosedMessage({}, {}));
        return;
    }
    ++retryAttempt_;
    // The lost link goes on the next turn: this may run inside a key event of one of its panes.
    std::shared_ptr<TmuxLink> gone(std::move(link_));
    QTimer::singleShot(0, [gone] {});
    for (const auto& [id, pane] : gone->panes)
        stalePanes_.push_back(pane);
    if (gone->first)
        stalePanes_.push_back(gone->first);

    link_ = bindLink(transport, gone->server, gone->sessionName);
    link_->sessionId = gone->sessionId;
    link_->sessions = gone->sessions;
    link_->reattach = true;
    showLinkState();
    const TerminalView::Grid grid = contentGridSize();
    link_->client->setClientSize(grid.cols, grid.rows);
    try {
        transport->start(grid.cols, grid.rows);
    } catch (const TransportError& e) {
        giveUpLink(failedMessage(e.message));
    }
}

void GlassView::reattachEnded()
{
    TmuxLink& link = *link_;
    link.client->finish();
    if (link.exited) {
        // tmux answered and ended at once: the session is no more.
        giveUpLink(failedMessage("The session " + printableName(link.sessionName) + " has ended"));
        return;
    }
    const std::string message = loginClosedMessage(link.loginText, link.server.name);
    if (message != loginClosedMessage({}, {})) {
        giveUpLink(message);  // tmux is missing there: trying again cannot help
        return;
    }
    linkLost(lastLine(link.loginText));
}

void GlassView::reattached()
{
    retryAttempt_ = 0;
    retryReason_.clear();
    for (const auto& pane : stalePanes_)
        if (pane) {
            pane->hide();
            pane->deleteLater();
        }
    stalePanes_.clear();
    if (reconnectOverlay_)
        reconnectOverlay_->deleteLater();
    reconnectOverlay_ = nullptr;
}

void GlassView::giveUpLink(const std::string& message)
{
    if (retryTimer_)
        retryTimer_->stop();
    if (reconnectOverlay_)
        reconnectOverlay_->deleteLater();
    reconnectOverlay_ = nullptr;
    link_->lost = false;
    link_->closed = true;
    link_->transport->onClose = nullptr;
    link_->client->onEvent = nullptr;
    link_->transport->stop();
    if (TerminalView* pane = tabs_.empty() ? nullptr : tabs_[size_t(active_)]->focusedPane())
        pane->receive(message);
}

void GlassView::showLinkState()
{
    if (!link_)
        return;
    const QString closeKeys = messageKey("close");
    const QString closing = closeKeys.isEmpty() ? QString() : QStringLiteral("%1 closes.").arg(closeKeys);
    QStringList lines;
    if (link_->lost) {
        lines << QStringLiteral("Connection lost \u2014 reconnecting in %1 s.").arg(retryIn_)
              << (closing.isEmpty() ? QStringLiteral("Press a key to retry now.")
                                    : QStringLiteral("Press a key to retry now; ") + closing);
    } else {
        lines << QStringLiteral("Connection lost \u2014 reconnecting\u2026");
        if (!closing.isEmpty())
            lines << closing;
    }
    if (!retryReason_.empty())
        lines << QString::fromStdString(retryReason_);
    showOverlay(lines);
}

void GlassView::showOverlay(const QStringList& lines)
{
    if (!reconnectOverlay_)
        reconnectOverlay_ = new ReconnectOverlay(this);
    reconnectOverlay_->setLines(lines);
    reconnectOverlay_->setGeometry(content().toAlignedRect());
    reconnectOverlay_->show();
    reconnectOverlay_->raise();
}

bool GlassView::linkDownKey(const QKeyEvent& key)
{
    if (!link_ || !(link_->lost || (link_->reattach && link_->inLogin && !link_->closed)))
        return false;
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;  // on the way to a shortcut, perhaps
    default:
        break;
    }
    if (link_->lost && !key.isAutoRepeat())
        retryLink();
    return true;
}

}  // namespace orvane
