// The tabs of a local window (or a plain ssh window): each pane a shell of its own, the tree of
// each tab edited at once with tmux's arithmetic, closing asking while a program runs.
#include "GlassView.h"
#include "SSHClients.h"
#include "TabControl.h"

#include "Transports.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <map>

namespace orvane {

namespace {

// Text colour given in addLocalPane to each pane of a plain ssh window; local shell panes keep
// their own.
constexpr uint32_t kPlainTextColor = 0xD7DBE3;

}  // namespace

// Creates a tab whose tree is one leaf spanning the whole content grid under a fresh pane id, and
// names it after the plain server or the shell. The tab is appended before its pane is added,
// because addLocalPane is handed the tab at tabs_.back(); the new last tab is then selected.
void LocalTabs::newTab(std::optional<QString> directory)
{
    GlassView& v = view_;
    auto tab = std::make_unique<TabModel>();
    const uint32_t id = v.nextPaneId_++;
    const TerminalView::Grid grid = v.contentGridSize();
    tab->layout = PaneNode::leaf(id, {0, 0, grid.cols, grid.rows});
    tab->fallbackName = v.plainServer_ ? v.plainServer_->name : shellName();
    v.tabs_.push_back(std::move(tab));
    v.addLocalPane(*v.tabs_.back(), id, directory);
    v.selectTab(int(v.tabs_.size()) - 1);
}

// Makes the view, tags it with the tree's id and appends it to the tab's panes, so pane indexes
// follow the order of adding; the pane is returned so that restoreTabs can hide it.
TerminalView* GlassView::addLocalPane(TabModel& tab, uint32_t id, std::optional<QString> directory)
{
    TerminalView* pane = makePane();
    pane->paneID = id;
    tab.panes.push_back(pane);
    if (plainServer_) {
        // An ssh session that ends leaves its pane open with a word on it, and Enter connects again.
        pane->textColor = kPlainTextColor;
        // The factory holds its own copy of the server, so every reconnect builds a fresh shell
        // transport from it even if plainServer_ later changes.
        pane->setSession(std::make_shared<RestartableSession>(
            [server = *plainServer_] { return shellTransport(server); },
            "\r\n[Connection closed. Press Enter to connect again, or close this tab with " +
                messageKey("close").toStdString() + ".]\r\n"));
    } else {
        // A local shell starts in the given directory, or, with none, wherever LocalShellTransport
        // starts by default.
        pane->setSession(std::make_shared<TransportSession>(std::make_shared<LocalShellTransport>(
            directory ? std::optional(directory->toStdString()) : std::nullopt)));
    }
    // When ORVANE_INPUT is set, its text plus a carriage return is typed into every new pane 800
    // ms later; the timer is tied to the pane and the weak pointer is checked, so a pane closed
    // meanwhile gets nothing.
    if (const QByteArray input = qgetenv("ORVANE_INPUT"); !input.isNull()) {
        const QPointer<TerminalView> weakPane(pane);
        QTimer::singleShot(800, pane, [weakPane, text = input.toStdString() + "\r"] {
            if (weakPane)
                weakPane->send(text);
        });
    }
    return pane;
}

bool GlassView::mayClose(const std::vector<QPointer<TerminalView>>& panes, ClosePlace place)
{
    std::vector<const PaneSession*> sessions;
    // Only panes still alive with a session are passed on; confirmClosing decides from those
    // sessions, the place and confirmClose whether closing may go ahead.
    for (const TerminalView* pane : panes)
        if (pane && pane->session)
            sessions.push_back(pane->session.get());
    return confirmClosing(this, sessions, place, confirmClose);
}

void LocalTabs::closeTab(int index)
{
    GlassView& v = view_;
    // An index outside the tab list is ignored, and the tab is dropped only once mayClose agrees.
    if (index >= 0 && index < int(v.tabs_.size()) && v.mayClose(v.tabs_[size_t(index)]->panes, ClosePlace::Tab))
        v.dropTab(index);
}

void LocalTabs::closeFocused()
{
    GlassView& v = view_;
    if (v.tabs_.empty())
        return;
    TabModel& tab = *v.tabs_[size_t(v.active_)];
    // A tab with a single pane closes as a whole tab, asked as ClosePlace::Tab; otherwise only the
    // focused pane goes, asked as ClosePlace::Pane.
    if (tab.panes.size() < 2)
        closeTab(v.active_);
    else if (TerminalView* pane = tab.focusedPane(); pane && v.mayClose({pane}, ClosePlace::Pane))
        v.dropLocalPane(tab, pane);
}

void GlassView::dropTab(int index)
{
    // The tab is taken out of tabs_ before its panes go, and the loop walks a copy of its pane
    // list, because removePane changes tab->panes; null pointers in the copy are skipped.
    std::unique_ptr<TabModel> tab = std::move(tabs_[size_t(index)]);
    tabs_.erase(tabs_.begin() + index);
    for (TerminalView* pane : std::vector<QPointer<TerminalView>>(tab->panes.begin(), tab->panes.end()))
        if (pane)
            removePane(*tab, pane);
    if (tabs_.empty()) {
        // Losing the last tab closes the enclosing top-level window, but not a view that is itself
        // the window; either way no tab is selected.
        if (window() && window() != this)
            window()->close();
        return;
    }
    sessionChanged();
    const int n = int(tabs_.size());
    // The selection stays on the same tab where it can: with tabs A B C and C active (2), dropping
    // A selects 1, still C; dropping the active C leaves two tabs and selects min(2, 1) = 1, B;
    // dropping the active B of three selects 1, now C.
    if (index < active_)
        selectTab(active_ - 1);
    else if (index > active_)
        selectTab(active_);
    else
        selectTab(std::min(index, n - 1));
}

void GlassView::dropLocalPane(TabModel& tab, TerminalView* pane)
{
    // A pane without a tree id is left alone entirely.
    if (!pane->paneID)
        return;
    const uint32_t id = *pane->paneID;
    // If removePane gives no tree back, the old layout is kept.
    if (auto rest = orvane::removePane(tab.layout, id))
        tab.layout = std::move(*rest);
    if (tab.zoomed == id)
        tab.zoomed.reset();
    // The focus goes where it was before, as tmux's does, not where Qt moves it when the pane
    // is hidden.
    std::erase(recentPanes_, id);
    // The next focus is the first id left in recentPanes_ that this tab still holds; index 0
    // counts as found because indexOf gives an optional. Example: recentPanes_ 5, 2, 7, with pane
    // 5 dropped and panes 2 and 7 in the tab, picks 2.
    std::optional<uint32_t> next;
    for (const uint32_t recent : recentPanes_)
        if (tab.indexOf(recent)) {
            next = recent;
            break;
        }
    // keepFocus_ is raised only for the removal itself and lowered right after it.
    keepFocus_ = true;
    removePane(tab, pane);
    keepFocus_ = false;
    // With no remembered pane left in the tab, the focus falls back to index 0.
    tab.focus = 0;
    if (const auto at = next ? tab.indexOf(*next) : std::nullopt)
        tab.focus = int(*at);
    // Only the active tab is shown, laid out and focused again; a tab in the background just keeps
    // its new tree and focus index.
    if (&tab == tabs_[size_t(active_)].get()) {
        showTabPanes(tab);
        layoutPanes();
        focusPane(tab);
    }
    update();
    sessionChanged();
}

// A shell that ended takes its pane with it, and its tab with the last pane: nothing is left to
// ask about.
void GlassView::paneExited(TerminalView* pane)
{
    // The tab is found by comparing QPointers; a pane in no tab is ignored, and the loop returns
    // at the first match because dropTab and dropLocalPane change tabs_. Unlike closeFocused,
    // nothing is asked.
    for (size_t t = 0; t < tabs_.size(); ++t) {
        TabModel& tab = *tabs_[t];
        if (std::find(tab.panes.begin(), tab.panes.end(), QPointer<TerminalView>(pane)) == tab.panes.end())
            continue;
        if (tab.panes.size() < 2)
            dropTab(int(t));
        else
            dropLocalPane(tab, pane);
        return;
    }
}

void LocalTabs::split(Axis axis)
{
    GlassView& v = view_;
    TabModel& tab = *v.tabs_[size_t(v.active_)];
    const TerminalView* pane = tab.focusedPane();
    if (!pane || !pane->paneID)
        return;
    // As tmux does: a split shows every pane again, and the new one has the focus.
    const uint32_t id = v.nextPaneId_;
    auto split = splitPane(tab.layout, *pane->paneID, axis, id);
    if (!split) {
        QApplication::beep();  // too small to split
        return;
    }
    ++v.nextPaneId_;
    // The directory is read while the old pane is still the focused one.
    const auto dir = v.focusedDirectory();
    tab.layout = std::move(*split);
    tab.zoomed.reset();
    // The old pane is noted first and the new one last.
    v.notePaneChosen(*pane->paneID);
    v.addLocalPane(tab, id, dir);
    // addLocalPane appends, so the new pane is the last one in tab.panes.
    tab.focus = int(tab.panes.size()) - 1;
    v.notePaneChosen(id);
    v.showTabPanes(tab);
    v.layoutPanes();
    v.focusPane(tab);
    v.sessionChanged();
}

void LocalTabs::focus(size_t index)
{
    GlassView& v = view_;
    TabModel& tab = *v.tabs_[size_t(v.active_)];
    // An index past the panes, a pane already gone, or one without a tree id changes nothing.
    if (index >= tab.panes.size() || !tab.panes[index] || !tab.panes[index]->paneID)
        return;
    // Moving on from a zoomed pane shows the others again, as in tmux.
    if (tab.zoomed) {
        tab.zoomed.reset();
        v.showTabPanes(tab);
        v.layoutPanes();
        v.sessionChanged();
    }
    // The pane left behind is noted before the chosen one, so the chosen one is noted last.
    if (const TerminalView* focused = tab.focusedPane(); focused && focused->paneID)
        v.notePaneChosen(*focused->paneID);
    tab.focus = int(index);
    v.notePaneChosen(*tab.panes[index]->paneID);
    v.focusPane(tab);
    v.update();
}

void LocalTabs::zoom()
{
    GlassView& v = view_;
    TabModel& tab = *v.tabs_[size_t(v.active_)];
    const TerminalView* pane = tab.focusedPane();
    if (!pane || !pane->paneID)
        return;
    // Zoom toggles for the tab, not the pane: with pane 3 zoomed, any focused pane unzooms it;
    // with none zoomed, the focused pane's id is zoomed.
    tab.zoomed = tab.zoomed ? std::nullopt : pane->paneID;
    v.showTabPanes(tab);
    v.layoutPanes();
    v.focusPane(tab);
    v.sessionChanged();
}

void LocalTabs::moveDivider(const Divider& divider, int position)
{
    GlassView& v = view_;
    TabModel& tab = *v.tabs_[size_t(v.active_)];
    // The namespace-qualified call reaches the free tree function, which this member's own name
    // would otherwise hide. Panes are laid out again only when the tree changed, and saving waits
    // for dividerReleased.
    PaneNode moved = orvane::moveDivider(tab.layout, divider, position);
    if (moved != tab.layout) {
        tab.layout = std::move(moved);
        v.layoutPanes();
    }
}

// The tree fills the content in the panes' cells, as tmux's fills its client; not before the
// window is shown, so that a tree restored from the last session keeps its shape until the
// window has its size.
void LocalTabs::fit(PaneSession::Size grid)
{
    GlassView& v = view_;
    TabModel& tab = *v.tabs_[size_t(v.active_)];
    // Nothing happens while the view is hidden, or when the tree already has exactly this many
    // columns and rows.
    if (!v.isVisible() || (tab.layout.cells.cols == grid.cols && tab.layout.cells.rows == grid.rows))
        return;
    // Only the active tab's tree is resized to the grid here.
    tab.layout = resizeLayout(tab.layout, grid.cols, grid.rows);
    v.schedulePanesDump();
}

void LocalTabs::dividerReleased()
{
    // One sessionChanged per drag, after the last moveDivider.
    view_.sessionChanged();
}

void LocalTabs::rename(int index, const std::string& name)
{
    GlassView& v = view_;
    if (index < 0 || index >= int(v.tabs_.size()))
        return;
    // Only the blank test trims; a name that is not blank is stored as given, spaces included.
    // Out-of-range indexes are ignored above.
    const bool blank = QString::fromStdString(name).trimmed().isEmpty();
    v.tabs_[size_t(index)]->name = blank ? std::nullopt : std::optional(name);
    v.update();
    v.sessionChanged();
}

SavedWindow LocalTabs::describe() const
{
    const GlassView& v = view_;
    SavedWindow w;
    if (v.plainServer_) {
        w.kind = SavedWindow::Kind::Shell;
        // A server whose line is negative is saved under kConnectServerId instead of its own id; a
        // local window leaves kind and the server fields at their defaults.
        w.serverId = v.plainServer_->line < 0 ? std::string(kConnectServerId) : v.plainServer_->id();
        w.serverTarget = v.plainServer_->target;
    }
    const std::string home = QDir::homePath().toStdString();
    for (const auto& tab : v.tabs_) {
        // The panes in the tree's order, which their indexes in the file follow.
        SavedTab saved;
        saved.name = tab->name;
        // index maps each pane id to its position in saved.folders, in tree order. For example,
        // leaves 4 then 9 give {4: 0, 9: 1}, folders for 4 and 9, and a tree relabelled to 0 and
        // 1.
        std::map<uint32_t, uint32_t> index;
        for (const auto& [id, cells] : leaves(tab->layout)) {
            const auto at = tab->indexOf(id);
            // A leaf with no pane in tab.panes gets no index and no folder.
            if (!at)
                continue;
            const TerminalView* pane = tab->panes[*at];
            // A pane without a session, or whose session reports no directory, is saved with the
            // home folder.
            const auto dir = pane->session ? pane->session->workingDirectory() : std::nullopt;
            index[id] = uint32_t(saved.folders.size());
            saved.folders.push_back(dir ? *dir : home);
            // focus and zoomed are saved as positions in folders, not as pane ids.
            if (int(*at) == tab->focusIndex())
                saved.focus = int(index[id]);
            if (tab->zoomed == id)
                saved.zoomed = int(index[id]);
        }
        // The tree is kept only when relabel succeeds and there are at least two folders;
        // otherwise the tab saves just its first folder in tree order.
        if (const auto relabelled = relabel(tab->layout, index); relabelled && saved.folders.size() > 1)
            saved.layout = *relabelled;
        else
            saved.folders.resize(std::min<size_t>(saved.folders.size(), 1));
        // A tab with no folder at all still saves home, so every saved tab has one.
        if (saved.folders.empty())
            saved.folders.push_back(home);
        w.tabs.push_back(std::move(saved));
    }
    w.active = v.active_;
    return w;
}

void GlassView::restoreTabs(const std::vector<SavedTab>& tabs, int active)
{
    // Nothing is restored into a tmux window (link_ set), from an empty list, or into a view with
    // no tab yet.
    if (link_ || tabs.empty() || tabs_.empty())
        return;
    for (size_t t = 0; t < tabs.size(); ++t) {
        const SavedTab& saved = tabs[t];
        const auto folder = [&saved](size_t i) {
            return i < saved.folders.size() ? std::optional(QString::fromStdString(saved.folders[i]))
                                            : std::nullopt;
        };
        // The first saved tab is written into the view's last existing tab; each later one opens a
        // new tab in the folder of its saved pane 0.
        if (t > 0)
            addTab(folder(0));
        TabModel& tab = *tabs_.back();
        tab.name = saved.name;
        const auto panes = leaves(saved.layout);
        // The shape comes back only for a tree of two or more leaves with one folder per leaf,
        // restored into a tab that holds exactly one pane with an id. Otherwise the tab keeps its
        // single pane and gets only its name.
        if (panes.size() != saved.folders.size() || panes.size() < 2 || tab.panes.size() != 1 ||
            !tab.panes[0]->paneID)
            continue;
        // The tab's first pane is the saved pane 0; the others are new, at the saved shape.
        std::map<uint32_t, uint32_t> ids{{0, *tab.panes[0]->paneID}};
        // With saved leaves 0, 1 and 2, an existing pane id of 7 and nextPaneId_ at 8, ids becomes
        // {0: 7, 1: 8, 2: 9} and nextPaneId_ ends at 10, even if relabel then fails.
        for (size_t i = 1; i < panes.size(); ++i)
            ids[uint32_t(i)] = nextPaneId_++;
        const auto layout = relabel(saved.layout, ids);
        if (!layout)
            continue;
        tab.layout = *layout;
        // Panes are appended in saved order after the existing one, so tab.panes indexes match the
        // saved indexes; each new pane starts hidden.
        for (size_t i = 1; i < panes.size(); ++i)
            addLocalPane(tab, ids[uint32_t(i)], folder(i))->setVisible(false);
        if (saved.zoomed)
            tab.zoomed = ids[uint32_t(*saved.zoomed)];
        // A saved focus outside 0..n−1 is clamped into that range before being turned into a pane
        // index.
        if (const auto at = tab.indexOf(ids[uint32_t(std::clamp(saved.focus, 0, int(panes.size()) - 1))]))
            tab.focus = int(*at);
    }
    // The saved active index is clamped into the view's tabs, so a stale value still selects one.
    selectTab(std::clamp(active, 0, int(tabs_.size()) - 1));
}

}  // namespace orvane
