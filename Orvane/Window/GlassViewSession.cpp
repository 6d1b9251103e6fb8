// What a window brings into the next session, and making the tabs of a saved window again.
#include "GlassView.h"

#include "Transports.h"

#include <QDir>

#include <map>

namespace orvane {

void GlassView::sessionChanged()
{
    if (tornDown_)
        return;
    if (const auto changed = onSessionChanged)
        changed();
}

// For a tmux window only the server and the session are saved, with no tabs or active index,
// because of the early return at the end of this branch; local and shell windows save each tab's
// panes instead.
SavedWindow GlassView::sessionState() const
{
    SavedWindow w;
    if (link_) {
        w.kind = SavedWindow::Kind::Tmux;
        const Server& server = link_->server;
        // An empty target saves the local server id, a negative line saves the connect id, and any
        // other server saves its own id.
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
        // The panes in the tree's order, which their indexes in the file follow.
        SavedTab saved;
        saved.name = tab->name;
        // Maps each layout pane id to its position in saved.folders, so leaves with no shown pane
        // leave no gap; for leaves 7, 3, 9 with 3 missing this gives {7:0, 9:1}.
        std::map<uint32_t, uint32_t> index;
        for (const auto& [id, cells] : leaves(tab->layout)) {
            const auto at = tab->indexOf(id);
            if (!at)
                continue;
            const TerminalView* pane = tab->panes[*at];
            const auto dir = pane->session ? pane->session->workingDirectory() : std::nullopt;
            index[id] = uint32_t(saved.folders.size());
            // A pane with no session, or one whose working directory is unknown, is saved with the
            // home folder.
            saved.folders.push_back(dir ? *dir : home);
            if (int(*at) == tab->focusIndex())
                saved.focus = int(index[id]);
            if (tab->zoomed == id)
                saved.zoomed = int(index[id]);
        }
        // The tree is kept only when relabelling succeeds and there are at least two folders;
        // otherwise at most the first folder is kept and the tab comes back as one pane.
        if (const auto relabelled = relabel(tab->layout, index); relabelled && saved.folders.size() > 1)
            saved.layout = *relabelled;
        else
            saved.folders.resize(std::min<size_t>(saved.folders.size(), 1));
        // Every saved tab carries at least one folder, even when no leaf matched a pane.
        if (saved.folders.empty())
            saved.folders.push_back(home);
        w.tabs.push_back(std::move(saved));
    }
    w.active = active_;
    return w;
}

// Restores only into a local window that already has a tab: saved tab 0 reuses the window's last
// tab, and each later one is a new tab opened in its first folder.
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
        const auto panes = leaves(saved.layout);
        // A tab restores its split only when leaves and folders agree in number, there are at
        // least two, and the tab has exactly one pane with an id; otherwise it keeps just its
        // name.
        if (panes.size() != saved.folders.size() || panes.size() < 2 || tab.panes.size() != 1 ||
            !tab.panes[0]->paneID)
            continue;
        // The tab's first pane is the saved pane 0; the others are new, at the saved shape.
        std::map<uint32_t, uint32_t> ids{{0, *tab.panes[0]->paneID}};
        // Saved pane indexes become live ids: with three leaves, pane 0 at id 4 and nextPaneId_ at
        // 10, ids becomes {0:4, 1:10, 2:11}.
        for (size_t i = 1; i < panes.size(); ++i)
            ids[uint32_t(i)] = nextPaneId_++;
        const auto layout = relabel(saved.layout, ids);
        if (!layout)
            continue;
        tab.layout = *layout;
        for (size_t i = 1; i < panes.size(); ++i)
            addLocalPane(tab, ids[uint32_t(i)], folder(i))->setVisible(false);
        if (saved.zoomed)
            tab.zoomed = ids[uint32_t(*saved.zoomed)];
        // The saved focus is clamped to an existing leaf, so a focus of 5 with 3 panes picks index
        // 2.
        if (const auto at = tab.indexOf(ids[uint32_t(std::clamp(saved.focus, 0, int(panes.size()) - 1))]))
            tab.focus = int(*at);
    }
    // Clamped so that an active index beyond the restored tabs selects the last one.
    selectTab(std::clamp(active, 0, int(tabs_.size()) - 1));
}

} // namespace orvane
