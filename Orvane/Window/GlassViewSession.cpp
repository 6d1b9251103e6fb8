// What a window brings into the next session, and making the tabs of a saved window again.
#include "GlassView.h"

#include "Transports.h"

#include <QDir>

namespace orvane {

void GlassView::sessionChanged()
{
    if (tornDown_)
        return;
    if (const auto changed = onSessionChanged)
        changed();
}

SavedWindow GlassView::sessionState() const
{
    SavedWindow w;
    if (link_) {
        w.kind = SavedWindow::Kind::Tmux;
        const Server& server = link_->server;
        w.serverId = server.target.empty() ? std::string(kLocalServerId)
                     : server.line < 0     ? std::string(kConnectServerId)
                                           : server.id();
        w.serverTarget = server.target;
        // The session tmux named once attached (the user may have switched); until then the one
        // asked for.
        w.session =
            link_->sessionSeen && validSession(link_->sessionName) ? link_->sessionName : askedSession_;
        return w;
    }
    if (plainServer_) {
        w.kind = SavedWindow::Kind::Shell;
        w.serverId = plainServer_->line < 0 ? std::string(kConnectServerId) : plainServer_->id();
        w.serverTarget = plainServer_->target;
    }
    const std::string home = QDir::homePath().toStdString();
    for (const auto& tab : tabs_) {
        SavedTab saved;
        saved.name = tab->name;
        saved.ratio = tab->ratio;
        saved.focus = tab->focusIndex();
        for (const TerminalView* pane : tab->panes) {
            if (!pane)
                continue;
            const auto* local = dynamic_cast<const LocalShellTransport*>(pane->shell.get());
            const auto dir = local ? local->workingDirectory() : std::nullopt;
            saved.folders.push_back(dir ? *dir : home);
        }
        if (saved.folders.empty())
            saved.folders.push_back(home);
        w.tabs.push_back(std::move(saved));
    }
    w.active = active_;
    return w;
}

void GlassView::restoreTabs(const std::vector<SavedTab>& tabs, int active)
{
    if (link_ || tabs.empty() || tabs_.empty())
        return;
    for (size_t t = 0; t < tabs.size(); ++t) {
        const SavedTab& saved = tabs[t];
        const auto folder = [&saved](size_t i) {
            return i < saved.folders.size() ? std::optional(QString::fromStdString(saved.folders[i]))
                                            : std::nullopt;
        };
        if (t > 0)
            addTab(folder(0));
        TabModel& tab = *tabs_.back();
        tab.name = saved.name;
        if (saved.folders.size() >= 2 && tab.panes.size() == 1) {
            TerminalView* pane = makePane();
            tab.panes.push_back(pane);
            startPaneProcess(pane, folder(1));
        }
        tab.ratio = saved.ratio;
        tab.focus = std::clamp(saved.focus, 0, int(tab.panes.size()) - 1);
    }
    selectTab(std::clamp(active, 0, int(tabs_.size()) - 1));
}

} // namespace orvane
