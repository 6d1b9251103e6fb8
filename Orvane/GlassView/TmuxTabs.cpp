// The tabs of a tmux window: each request becomes a command for tmux, and the tabs come back
// with tmux's next layout (GlassViewTmux.cpp). Closing a pane or a window kills it in tmux, so
// it asks first while a program other than the shell runs there.
#include "GlassView.h"
#include "TabControl.h"

#include "TmuxCommands.h"

#include <QTimer>

namespace orvane {

void TmuxTabs::newTab(std::optional<QString>)
{
    view_.runLinked(tmuxcmd::newWindow());
}

void TmuxTabs::tabChosen(int index)
{
    const TmuxLink& link = *view_.link_;
    if (!link.inLogin && index < int(link.wins.size()))
        view_.runLinked(tmuxcmd::selectWindow(link.wins[size_t(index)].id));
}

void TmuxTabs::closeTab(int index)
{
    GlassView& v = view_;
    const TmuxLink& link = *v.link_;
    if (link.closed || link.inLogin || link.lost || link.wins.size() <= 1) {
        if (v.window() && v.window() != &v)
            v.window()->close();
        return;
    }
    if (index >= 0 && index < int(link.wins.size())) {
        const uint32_t window = link.wins[size_t(index)].id;
        v.killAfterAsking(tmuxcmd::listWindowPanes(window, kTmuxCommandFormat), tmuxcmd::killWindow(window),
                          ClosePlace::Tab);
    }
}

void TmuxTabs::closeFocused()
{
    GlassView& v = view_;
    const TmuxLink& link = *v.link_;
    // The last pane of the last window detaches: the session lives on.
    if (link.closed || link.inLogin || link.lost ||
        (!v.tabs_.empty() && link.wins.size() <= 1 && v.tabs_[size_t(v.active_)]->panes.size() <= 1)) {
        if (v.window() && v.window() != &v)
            v.window()->close();
        return;
    }
    if (v.tabs_.empty())
        return;
    if (const TerminalView* pane = v.tabs_[size_t(v.active_)]->focusedPane(); pane && pane->paneID)
        v.killAfterAsking(tmuxcmd::displayPane(*pane->paneID, kTmuxCommandFormat), tmuxcmd::killPane(*pane->paneID),
                          ClosePlace::Pane);
}

void GlassView::killAfterAsking(const std::string& ask, const std::string& kill, ClosePlace place)
{
    // What runs there, from tmux; the question waits for the reply and is asked outside it (the
    // dialog runs an event loop, and the reply comes in the middle of reading tmux's stream).
    const QPointer<GlassView> view(this);
    TmuxLink* asked = link_.get();
    link_->client->query(ask, [view, asked, kill, place](const std::optional<std::vector<std::string>>& rows) {
        if (!view || view->link_.get() != asked || !rows)
            return;  // gone already
        const std::vector<std::string> programs = tmuxPrograms(*rows);
        QTimer::singleShot(0, view, [view, asked, kill, place, programs] {
            if (!view || view->link_.get() != asked)
                return;
            if (confirmPrograms(view, programs, place, view->confirmClose))
                view->runLinked(kill);
        });
    });
}

void TmuxTabs::split(Axis axis)
{
    if (const TerminalView* pane = view_.tabs_[size_t(view_.active_)]->focusedPane(); pane && pane->paneID)
        view_.runLinked(tmuxcmd::splitPane(*pane->paneID, axis));
}

// The user's choice becomes tmux's active pane at once; tmux's own choices come back as events.
void TmuxTabs::focus(size_t index)
{
    GlassView& v = view_;
    TabModel& tab = *v.tabs_[size_t(v.active_)];
    tab.focus = int(index);
    if (TerminalView* pane = tab.focusedPane(); pane && pane->paneID) {
        v.runLinked(tmuxcmd::selectPane(*pane->paneID));
        v.notePaneChosen(*pane->paneID);
    }
    v.focusPane(tab);
    v.update();
}

void TmuxTabs::zoom()
{
    if (const TerminalView* pane = view_.tabs_[size_t(view_.active_)]->focusedPane(); pane && pane->paneID)
        view_.runLinked(tmuxcmd::zoomPane(*pane->paneID));
}

// tmux moves the divider itself when asked for the size of the pane next to it.
void TmuxTabs::moveDivider(const Divider& divider, int position)
{
    GlassView& v = view_;
    const auto resize = resizeForDrag(v.tabs_[size_t(v.active_)]->layout, divider, position);
    if (!resize || resize == v.wantedResize_)
        return;
    v.wantedResize_ = resize;
    v.sendResize();
}

// tmux sizes its windows for the client's size.
void TmuxTabs::fit(PaneSession::Size grid)
{
    if (!view_.link_->inLogin)
        view_.link_->client->setClientSize(grid.cols, grid.rows);
}

void TmuxTabs::rename(int index, const std::string& name)
{
    const TmuxLink& link = *view_.link_;
    if (index >= 0 && index < int(link.wins.size()))
        if (const auto command =
                tmuxcmd::renameWindow(link.wins[size_t(index)].id, QString::fromStdString(name).trimmed().toStdString()))
            view_.runLinked(*command);
}

SavedWindow TmuxTabs::describe() const
{
    const GlassView& v = view_;
    SavedWindow w;
    w.kind = SavedWindow::Kind::Tmux;
    const Server& server = v.link_->server;
    w.serverId = server.target.empty() ? std::string(kLocalServerId)
                 : server.line < 0     ? std::string(kConnectServerId)
                                       : server.id();
    w.serverTarget = server.target;
    // The session tmux named once attached (the user may have switched); until then the one
    // asked for.
    w.session = v.link_->sessionSeen && validSession(v.link_->sessionName) ? v.link_->sessionName : v.askedSession_;
    return w;
}

}  // namespace orvane
