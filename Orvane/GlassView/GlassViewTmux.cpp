// The glass view bound to a tmux session: the login phase, tabs rebuilt from tmux's layouts,
// pane output and snapshots, and the window's actions turned into tmux commands.
#include "GlassView.h"
#include "TabControl.h"

#include "TransportError.h"
#include "Transports.h"

#include <QTimer>

namespace orvane {

namespace {

constexpr uint32_t kTmuxTextColor = 0x7EE787;
// How long the window shows why tmux ended it before it closes.
constexpr int kEndNoteMs = 2500;

}  // namespace

TerminalView::Grid GlassView::contentGridSize() const
{
    const QRectF c = content();
    return {std::max(2, int(std::floor(c.width() / cell_.width()))),
            std::max(1, int(std::floor(c.height() / cell_.height())))};
}

void GlassView::attachTmux(std::shared_ptr<ByteTransport> transport, const Server& server, const std::string& session)
{
    TerminalView* first = makePane();
    first->textColor = kTmuxTextColor;
    first->update();

    link_ = bindLink(transport, server, session);
    link_->first = first;
    control_ = std::make_unique<TmuxTabs>(*this);

    auto tab = std::make_unique<TabModel>();
    tab->panes.push_back(first);
    tab->name = server.name;
    tab->fallbackName = server.name;
    tabs_.push_back(std::move(tab));
    selectTab(0);

    const TerminalView::Grid grid = contentGridSize();
    const std::weak_ptr<ByteTransport> weakTransport = transport;
    // The login pane types into the link's own transport (a password, a host key question).
    first->setSession(std::make_shared<ForwardedSession>(
        [weakTransport](std::span<const uint8_t> bytes) {
            if (auto t = weakTransport.lock())
                t->write(bytes);
        },
        [weakTransport](int cols, int rows) {
            if (auto t = weakTransport.lock())
                t->resize(cols, rows);
        }));
    first->setFixedGrid(grid);
    link_->client->setClientSize(grid.cols, grid.rows);
    try {
        transport->start(grid.cols, grid.rows);
    } catch (const TransportError& e) {
        first->receive(e.message + "\r\n");
    }
}

std::unique_ptr<TmuxLink> GlassView::bindLink(std::shared_ptr<ByteTransport> transport, const Server& server,
                                                const std::string& session)
{
    const std::weak_ptr<ByteTransport> weakTransport = transport;
    auto link = std::make_unique<TmuxLink>();
    link->server = server;
    link->sessionName = session;
    link->transport = transport;
    link->client = std::make_unique<TmuxControlClient>(session, [weakTransport](std::span<const uint8_t> bytes) {
        if (auto t = weakTransport.lock())
            t->write(bytes);
    });
    link->historyLines = tmuxHistoryLines();
    link->client->setPauseAfter(tmuxPauseAfter());
    const QPointer<GlassView> view(this);
    link->client->onEvent = [view](const TmuxEvent& e) {
        if (view)
            view->handleEvent(e);
    };
    TmuxLink* bound = link.get();
    transport->onData = [view, bound](std::span<const uint8_t> bytes) {
        if (view && view->link_.get() == bound)
            bound->client->feed(bytes);
    };
    transport->onClose = [view] {
        // Handled on the next turn: the transport may be in the middle of its own callback.
        QTimer::singleShot(0, view, [view] {
            if (view)
                view->connectionClosed();
        });
    };
    return link;
}

void GlassView::handleEvent(const TmuxEvent& event)
{
    if (!link_)
        return;
    TmuxLink& link = *link_;
    namespace ev = tmuxevent;
    if (const auto* login = std::get_if<ev::LoginOutput>(&event)) {
        if (link.inLogin && link.first)
            link.first->receive(login->bytes);
        link.appendLoginText(login->bytes);
    } else if (const auto* output = std::get_if<ev::PaneOutput>(&event)) {
        if (!admitOutput(output->pane, output->bytes.size(), output->ageMs))
            return;
        const auto it = link.panes.find(output->pane);
        if (it != link.panes.end() && it->second)
            it->second->receive(output->bytes);
    } else if (const auto* layout = std::get_if<ev::Layout>(&event)) {
        // tmux answers a refused re-attach's listings before its %exit, with another session's
        // windows: a re-attach shows nothing before tmux names the session it joined.
        if (link.reattach && link.inLogin && !link.sessionSeen)
            return;
        // New panes, and panes tmux resized: it rewrapped their history as well as their screen.
        std::vector<uint32_t> changed = layout->fresh;
        changed.insert(changed.end(), layout->resized.begin(), layout->resized.end());
        const bool first = link.inLogin;
        applyLayout(layout->windows, layout->sizes);
        fetchHistory(changed);
        if (first || !layout->fresh.empty())
            queryModes(std::nullopt);
    } else if (const auto* snapshot = std::get_if<ev::Snapshot>(&event)) {
        paneSnapshot(*snapshot);
    } else if (const auto* paused = std::get_if<ev::Paused>(&event)) {
        panePaused(paused->pane, true);
    } else if (const auto* continued = std::get_if<ev::Continued>(&event)) {
        panePaused(continued->pane, false);
    } else if (const auto* list = std::get_if<ev::Sessions>(&event)) {
        link.sessions = list->sessions;
        if (picker_ && sessionsOpen_)
            fillSessions();
    } else if (const auto* changed = std::get_if<ev::SessionChanged>(&event)) {
        link.sessionName = changed->name;
        link.sessionId = changed->id;
        link.sessionSeen = true;
        if (picker_ && sessionsOpen_)
            fillSessions();
        sessionChanged();
    } else if (std::holds_alternative<ev::SessionRenamed>(event)) {
        link.sessionName = link.client->sessionName;  // the client knows whether it is this session
        if (picker_ && sessionsOpen_)
            fillSessions();
        sessionChanged();
    } else if (const auto* chosen = std::get_if<ev::WindowPaneChanged>(&event)) {
        // tmux's active pane changed (select-pane from any client): followed at once, not only
        // when the listing that follows comes in.
        for (size_t t = 0; t < link.wins.size() && t < tabs_.size(); ++t) {
            if (link.wins[t].id != chosen->window)
                continue;
            TabModel& tab = *tabs_[t];
            for (size_t i = 0; i < tab.panes.size(); ++i)
                if (tab.panes[i] && tab.panes[i]->paneID == chosen->pane && tab.focus != int(i)) {
                    tab.focus = int(i);
                    notePaneChosen(chosen->pane);
                    if (int(t) == active_ && !picker_)
                        focusPane(tab);
                    update();
                }
        }
    } else if (const auto* mode = std::get_if<ev::PaneModeChanged>(&event)) {
        queryModes(mode->pane);
    } else if (std::holds_alternative<ev::ControlStarted>(event)) {
        link.client->requestSessions(true);
        watchReplies();
    } else if (const auto* exited = std::get_if<ev::Exited>(&event)) {
        link.failure = exited->failure;
        link.exited = exited->failure.empty();
        link.sessionEnded = exited->sessionEnded;
        QTimer::singleShot(0, this, [view = QPointer<GlassView>(this)] {
            if (view)
                view->connectionClosed();
        });
    }
}

TerminalView* GlassView::makeTmuxPane(uint32_t id)
{
    TerminalView* pane = makePane();
    pane->textColor = kTmuxTextColor;
    pane->paneID = id;
    pane->term.tmuxRules = true;  // its program writes for tmux's screen
    pane->term.maxScrollback = std::max(pane->term.maxScrollback, link_->historyLines);
    const QPointer<GlassView> view(this);
    // What is typed becomes send-keys; tmux answered the program itself, and sets the size.
    pane->setSession(std::make_shared<ForwardedSession>(
        [view, id](std::span<const uint8_t> bytes) {
            if (view && view->link_ && !view->link_->lost && !view->link_->inLogin) {
                if (view->link_->modes.contains(id))
                    view->typeInMode(id, bytes);
                else
                    view->link_->client->sendKeys(id, bytes);
                view->typedIntoPane(id);
                if (bytes.size() == 1 && bytes[0] == 0x02)
                    view->prefixHint(id);
            }
        },
        nullptr, true));
    pane->onExit = nullptr;
    const QPointer<TerminalView> weakPane(pane);
    // The keyboard focus follows tmux's active pane. Qt also moves it by itself (a pane hidden or
    // shown, the window activated): such a move goes back to tmux's pane instead of changing it.
    // Only the user changes tmux's active pane (TmuxTabs::focus).
    pane->onFocus = [view, weakPane] {
        if (!view || !weakPane || view->tabs_.empty())
            return;
        TabModel& tab = *view->tabs_[size_t(view->active_)];
        if (tab.focusedPane() == weakPane)
            view->paneFocused(weakPane);
        else if (std::find(tab.panes.begin(), tab.panes.end(), weakPane) != tab.panes.end())
            view->focusPane(tab);
    };
    link_->panes[id] = pane;
    return pane;
}

void GlassView::applyLayout(const std::vector<WinView>& wins, const std::vector<PaneSize>& sizes)
{
    if (!link_ || wins.empty())
        return;
    TmuxLink& link = *link_;
    for (auto it = link.panes.begin(); it != link.panes.end();) {
        const bool kept = std::any_of(sizes.begin(), sizes.end(), [&](const PaneSize& s) { return s.id == it->first; });
        if (!kept) {
            if (it->second) {
                it->second->hide();
                it->second->deleteLater();
            }
            link.flow.erase(it->first);
            it = link.panes.erase(it);
        } else {
            ++it;
        }
    }
    for (const PaneSize& s : sizes) {
        auto it = link.panes.find(s.id);
        TerminalView* pane = it != link.panes.end() && it->second ? it->second.data() : makeTmuxPane(s.id);
        pane->setFixedGrid({s.cols, s.rows});
    }
    link.wins = wins;
    int previous = active_ >= 0 && active_ < int(tabs_.size()) ? active_ : 0;

    tabs_.clear();
    for (const WinView& w : wins) {
        auto tab = std::make_unique<TabModel>();
        for (size_t i = 0; i < w.panes.size(); ++i) {
            const auto it = link.panes.find(w.panes[i]);
            if (it != link.panes.end() && it->second)
                tab->panes.push_back(it->second);
        }
        tab->focus = w.focus;
        // tmux's active pane is the one it last chose: the focus keys prefer it as tmux does.
        if (w.active && size_t(w.focus) < w.panes.size() &&
            (recentPanes_.empty() || recentPanes_.front() != w.panes[size_t(w.focus)]))
            notePaneChosen(w.panes[size_t(w.focus)]);
        tab->name = w.name;
        tab->fallbackName = w.name;
        tab->layout = w.layout;
        tab->zoomed = w.zoomed;
        tabs_.push_back(std::move(tab));
    }
    if (link.inLogin) {
        if (link.reattach)
            reattached();
        if (link.first)
            link.first->hide();
        link.inLogin = false;
        keyLoginRecord()[link.server.id()] =
            !QString::fromStdString(link.loginText).toLower().contains(QStringLiteral("password"));
        saveKeyLoginRecord();
    }
    const auto activeWin = std::find_if(wins.begin(), wins.end(), [](const WinView& w) { return w.active; });
    active_ = activeWin != wins.end() ? int(activeWin - wins.begin()) : std::min(previous, int(tabs_.size()) - 1);

    for (auto& [id, pane] : link.panes)
        if (pane)
            pane->hide();
    const TabModel& shown = *tabs_[size_t(active_)];
    for (size_t i = 0; i < shown.panes.size(); ++i)
        if (shown.panes[i] && shown.shows(i))
            shown.panes[i]->show();
    layoutPanes();
    if (!picker_)
        focusPane(*tabs_[size_t(active_)]);
    update();
}

void GlassView::connectionClosed()
{
    // The end of the transport and tmux's %exit may both be on their way: told once.
    if (!link_ || link_->closed)
        return;
    TmuxLink& link = *link_;
    link.transport->onClose = nullptr;
    link.client->onEvent = nullptr;
    if (link.reattach && link.inLogin && link.failure.empty()) {
        reattachEnded();
        return;
    }
    if (link.inLogin || !link.failure.empty()) {
        // The window stays open with the message; its next close action closes it.
        if (!link.failure.empty())
            link.transport->stop();  // the client gave up on this server
        link.client->finish();
        TerminalView* pane = link.inLogin ? link.first.data()
                             : tabs_.empty() ? nullptr
                                             : tabs_[size_t(active_)]->focusedPane();
        if (pane)
            pane->receive(link.failure.empty() ? loginClosedMessage(link.loginText, link.server.name)
                                               : failedMessage(link.failure));
        link.closed = true;
        return;
    }
    if (!link.exited && !link.closing && canReattach()) {
        // The link ended, not the session: the window waits and attaches again.
        linkLost({});
        return;
    }
    if (link.exited && !link.closing) {
        // tmux ended this client from elsewhere: the window says so before it goes.
        link.closed = true;
        QStringList lines;
        const QString name = QString::fromStdString(printableName(link.sessionName));
        lines << (link.sessionEnded ? QStringLiteral("The tmux session \u201c%1\u201d ended.").arg(name)
                                    : QStringLiteral("tmux detached this window from session \u201c%1\u201d.").arg(name))
              << QStringLiteral("The window closes.");
        showOverlay(lines);
        QTimer::singleShot(kEndNoteMs, this, [view = QPointer<GlassView>(this)] {
            if (view && view->link_)
                view->releaseLinkAndClose();
        });
        return;
    }
    releaseLinkAndClose();
}

void GlassView::releaseLinkAndClose()
{
    // Released on the next turn: this may run inside the client's or the transport's callback.
    std::shared_ptr<TmuxLink> gone(std::move(link_));
    gone->client->finish();
    QTimer::singleShot(0, [gone] {});
    if (window() && window() != this)
        window()->close();
}

void GlassView::prefixHint(uint32_t id)
{
    // Once a run: Ctrl+B, tmux's prefix, goes to the program like any other key here.
    static bool shown = false;
    const auto it = link_->panes.find(id);
    if (shown || it == link_->panes.end() || !it->second || !it->second->notice.isEmpty())
        return;
    shown = true;
    const QString hint = QStringLiteral("Ctrl+B went to the program: here tmux's commands are Orvane's keys "
                                        "(%1 new tab, %2 split, %3 help)")
                             .arg(messageKey("newTab"), messageKey("split"), messageKey("help"));
    TerminalView* pane = it->second;
    pane->notice = hint;
    pane->update();
    QTimer::singleShot(8000, pane, [pane, hint] {
        if (pane->notice == hint) {
            pane->notice.clear();
            pane->update();
        }
    });
}

void GlassView::runLinked(const std::string& command)
{
    if (link_ && !link_->lost)
        link_->client->run(command);
}

}  // namespace orvane
