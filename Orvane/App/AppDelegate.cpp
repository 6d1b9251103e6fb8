/*
 * Keeps the application's windows and the saved session of them in step. openWindow creates each
 * window, caps the count at kMaxWindows and wires the window's callbacks back to this object.
 * windows_ holds QPointers that turn null once a window is deleted, so most methods first prune
 * the list with erase_if before counting or indexing it. Any change arms a one-second single-shot
 * timer whose saveSession writes currentSession only when its text differs from sessionText_; a
 * save with last set stops all later saves. start either restores the last session, opens a folder
 * or opens one default window, then schedules the environment's automation actions on timers.
 */
#include "AppDelegate.h"

#include "AtomicFile.h"
#include "GlassView.h"
#include "GlassWindow.h"
#include "HelpLoader.h"
#include "TmuxLink.h"
#include "ServerStore.h"
#include "UserDefaults.h"
#include "WindowFrames.h"
#include "WindowRegistry.h"
#include "WindowShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtDebug>

#include <chrono>
#include <sys/stat.h>

namespace orvane {

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

bool envSet(const char* name)
{
    return qEnvironmentVariableIsSet(name);
}

// Copies the rectangle field by field into the Box that the session and frame placement code use.
Box boxOf(const QRect& r)
{
    return Box{r.x(), r.y(), r.width(), r.height()};
}

// The screens there are now, the primary one first.
std::vector<ScreenBox> screenBoxes()
{
    std::vector<ScreenBox> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens()) {
        ScreenBox box{s->name().toStdString(), boxOf(s->geometry()), boxOf(s->availableGeometry())};
        // The primary screen is moved to the front by insertion: screens A, B (primary), C come
        // out as B, A, C.
        if (s == primary)
            out.insert(out.begin(), box);
        else
            out.push_back(box);
    }
    return out;
}

}  // namespace

// Example: "tab, split" gives "tab" and " split"; the second keeps its space, matches no name in
// runAction or runViewAction, and so does nothing.
std::vector<QString> splitActions(const QString& value)
{
    std::vector<QString> out;
    for (const QString& piece : value.split(u','))
        if (!piece.isEmpty())
            out.push_back(piece);
    return out;
}

// Terminal settings and the restoreSession default are read before anything else. buildMainMenu
// must run before any window opens, because openWindow walks menu_'s actions.
AppDelegate::AppDelegate()
    : terminalSettings_(userTerminalSettings()), restoreSession_(restoreSessionEnabled())
{
    buildMainMenu();
    sessionTimer_ = new QTimer(this);
    sessionTimer_->setSingleShot(true);
    // The timer is not restarted by scheduleSessionSave while it runs, so a burst of changes is
    // written once, one second after the first of them.
    sessionTimer_->setInterval(1000);
    connect(sessionTimer_, &QTimer::timeout, this, [this] { saveSession(); });
    // Closing the last window with its button quits: the session then holds no window, and the
    // next start opens a fresh one. Quitting saves first (quit()), so its windows stay in it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveSession(true); });
    // The desktop session asking to save before it ends (the user may still cancel the logout;
    // when it goes on, the application quits with its windows open, as above).
#if QT_CONFIG(sessionmanager)
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { saveSession(); });
#endif
    // The watch is given a function that yields the paths to watch, here only the user defaults
    // file; its changed signal runs settingsChanged.
    settingsWatch_ = std::make_unique<FileWatch>(
        [] { return std::vector<std::string>{QFile::encodeName(userDefaultsPath()).toStdString()}; });
    connect(settingsWatch_.get(), &FileWatch::changed, this, &AppDelegate::settingsChanged);
}

void AppDelegate::settingsChanged()
{
    // The application writes this file too (frames, font size...): only a change to the
    // terminal settings reaches the windows.
    restoreSession_ = restoreSessionEnabled();
    // restoreSession_ is refreshed on every change before this comparison, so turning restoring
    // off takes effect even when the terminal settings stay the same.
    const TerminalSettings now = userTerminalSettings();
    if (now == terminalSettings_)
        return;
    terminalSettings_ = now;
    for (const auto& w : windows_)
        if (GlassView* view = viewOf(w))
            view->applyTerminalSettings(now);
}

// onClose is cleared before each delete so that the close callback neither erases from windows_
// during this loop nor schedules a save. menu_ was created without a parent, so it is deleted
// here.
AppDelegate::~AppDelegate()
{
    for (auto& w : windows_)
        if (w) {
            w->onClose = nullptr;
            delete w.data();
        }
    delete menu_;
}

// Returns null both for a null window and for content that is not a GlassView; every caller checks
// the result.
GlassView* AppDelegate::viewOf(GlassWindow* window)
{
    return window ? dynamic_cast<GlassView*>(window->contentView()) : nullptr;
}

void AppDelegate::start(std::optional<std::pair<QString, bool>> folder)
{
    // The tray menu is refilled each time it is about to show, so it always lists the windows open
    // at that moment.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(QIcon::fromTheme(QStringLiteral("org.orvane.Orvane"),
                                                     QIcon(QStringLiteral(":/orvane.svg"))),
                                    this);
        auto* trayMenu = new QMenu;
        connect(trayMenu, &QMenu::aboutToShow, this, [this, trayMenu] { fillTrayMenu(trayMenu); });
        tray_->setContextMenu(trayMenu);
        tray_->show();
    }
    if (envSet("ORVANE_CONNECT")) {
        const std::string v = env("ORVANE_CONNECT").toStdString();
        // The value serves as both id and target. The last field takes the place that
        // restoreSession fills with "is a tmux window", so setting ORVANE_PLAIN asks for a plain
        // shell.
        openWindow(Server{v, v, false, -1, !envSet("ORVANE_PLAIN")}, std::nullopt);
    }
    const QPointer<AppDelegate> self(this);
    // The test variable stands in for a command-line folder only when none was given; the presence
    // of the _TAB variable alone selects opening as a tab.
    if (!folder && envSet("ORVANE_TEST_FOLDER_SERVICE"))
        folder = {env("ORVANE_TEST_FOLDER_SERVICE"), envSet("ORVANE_TEST_FOLDER_SERVICE_TAB")};
    if (folder) {
        // Deferred with a zero delay so it runs once the event loop is running. A folder request
        // takes the place of restoring the session.
        QTimer::singleShot(0, this, [this, f = *folder] { openFolder(f.first, f.second); });
    } else if (!envSet("ORVANE_CONNECT")) {
        QTimer::singleShot(0, this, [this] {
            const auto last = readSession();
            // Restoring also falls back to one default window when it opens nothing, for example
            // when every saved window's server is gone.
            if (!last || restoreSession(*last) == 0)
                openDefaultWindow();
        });
    }
    if (envSet("ORVANE_HELPSHOT"))
        takeHelpShot(env("ORVANE_HELPSHOT"));
    if (envSet("ORVANE_ACTIONS")) {
        const auto actions = splitActions(env("ORVANE_ACTIONS"));
        for (size_t i = 0; i < actions.size(); ++i) {
            // Actions start at 1200 ms and follow every 600 ms: "tab,split,count" run at 1200,
            // 1800 and 2400 ms. The sixth action (4200 ms) comes after the snapshot at 4000 ms.
            const int ms = int(1200 + 600 * i);
            QTimer::singleShot(ms, this, [self, a = actions[i]] {
                if (self)
                    self->runAction(a);
            });
        }
    }
    if (envSet("ORVANE_SNAPSHOT")) {
        const QString path = env("ORVANE_SNAPSHOT");
        QTimer::singleShot(4000, this, [self, path] {
            if (self)
                self->takeSnapshot(path);
        });
    }
}

// MARK: windows

GlassWindow* AppDelegate::openWindow(std::optional<Server> server, std::optional<QString> directory,
                                     const SavedWindow* restored)
{
    // Deleted windows are pruned first so they do not count toward the limit.
    std::erase_if(windows_, [](const QPointer<GlassWindow>& w) { return w.isNull(); });
    // At the limit (six windows) it beeps, brings the newest window forward and returns null;
    // restoreSession stops on that null.
    if (int(windows_.size()) >= kMaxWindows) {
        QApplication::beep();
        if (GlassWindow* last = windows_.back()) {
            last->raise();
            last->activateWindow();
        }
        return nullptr;
    }
    const int number = WindowRegistry::shared().nextNumber();
    // Frames are looked up by window number. Window 3 uses the frame saved for number 3, else the
    // one saved for number 1, else 1080x700 at the origin.
    const std::optional<QRect> own = savedFrame(number);
    const std::optional<QRect> first = own ? own : savedFrame(1);
    QRect frame = first ? *first : QRect(0, 0, 1080, 700);

    std::optional<std::string> session;
    // A tmux session name is passed only for a restored window that names one.
    if (restored && !restored->session.empty())
        session = restored->session;
    auto* window = new GlassWindow(frame);
    auto* view = new GlassView(std::move(server), std::move(directory), session);
    window->setContentView(view);
    if (restored) {
        view->restoreTabs(restored->tabs, restored->active);
        if (restored->frame) {
            // The saved frame goes through placeFrame together with the saved screen name and the
            // screens there are now, primary first.
            const Box placed = placeFrame(*restored->frame, restored->screen, screenBoxes());
            window->setGeometry(QRect(placed.x, placed.y, placed.width, placed.height));
        }
    }
    // Only a window with neither its own saved frame nor a restored one is cascaded. When nothing
    // at all was saved it is centred on the primary screen first. It is then moved 60 px per
    // number past the first: window 3 moves by 120,120.
    if (!own && !(restored && restored->frame)) {
        if (!first) {
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                frame.moveCenter(screen->availableGeometry().center());
        }
        const int d = (number - 1) * 60;
        if (d > 0)
            frame.translate(d, d);
        window->setGeometry(frame);
    }

    const QPointer<AppDelegate> self(this);
    // Every callback captures QPointers, so it does nothing once the delegate or the window is
    // gone.
    const QPointer<GlassWindow> weakWindow(window);
    window->teardown = [weakWindow] {
        if (GlassView* v = viewOf(weakWindow))
            v->teardown();
    };
    window->mayClose = [self, weakWindow] {
        GlassView* v = viewOf(weakWindow);
        // Closing is allowed without asking while quitting, because quit() already asked, or when
        // the window has no view; otherwise the view decides.
        return (self && self->quitting_) || !v || v->mayCloseWindow();
    };
    window->onClose = [self, weakWindow] {
        if (self) {
            std::erase(self->windows_, weakWindow);
            self->scheduleSessionSave();
        }
        // Deletion is deferred rather than done inside the window's own close handling.
        if (weakWindow)
            weakWindow->deleteLater();
    };
    window->onFrameChanged = [self, weakWindow] {
        GlassView* v = viewOf(weakWindow);
        // The frame is stored under the window's number only while the window is visible and
        // reports its frame as savable.
        if (v && weakWindow->isVisible() && weakWindow->frameIsSavable())
            saveFrame(weakWindow->geometry(), v->number());
        if (self)
            self->scheduleSessionSave();
    };
    window->onStateChanged = [self] {
        if (self)
            self->scheduleSessionSave();
    };
    view->onSessionChanged = [self] {
        if (self)
            self->scheduleSessionSave();
    };
    view->onNewWindow = [self] {
        if (self)
            self->newWindow();
    };
    view->onOpenServer = [self](const Server& s) {
        if (self)
            self->openWindow(s, std::nullopt);
    };
    view->onShowMenu = [self](QPoint pos) {
        if (self && self->menu_)
            self->menu_->popup(pos);
    };
    // Menu commands the view does not take itself work in every window.
    for (QAction* action : menu_->findChildren<QAction*>())
        if (!action->shortcut().isEmpty() && action->property("windowShortcut").toBool())
            window->addAction(action);
    windows_.push_back(window);
    window->show();
    // show() comes before showMaximized or showFullScreen, so the window is placed with its normal
    // frame first.
    if (restored && restored->state == SavedWindow::State::Maximized)
        window->showMaximized();
    else if (restored && restored->state == SavedWindow::State::FullScreen)
        window->showFullScreen();
    window->raise();
    window->activateWindow();
    scheduleSessionSave();
    return window;
}

// MARK: the session

QString AppDelegate::sessionPath()
{
    return QString::fromStdString(ServerStore::Places::forUser().dir) + QStringLiteral("/session.json");
}

// With restoring off, the file is not touched at all.
std::optional<SavedSession> AppDelegate::readSession()
{
    if (!restoreSession_)
        return std::nullopt;
    QFile file(sessionPath());
    struct stat st {};
    // A missing file returns none without a warning.
    if (stat(QFile::encodeName(file.fileName()).constData(), &st) != 0)
        return std::nullopt;
    QByteArray text;
    // Only a plain file is read: a pipe put in its place would never end.
    if (S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly))
        text = file.read(qint64(kMaxSessionBytes) + 1);
    auto session = parseSession(std::string_view(text.constData(), size_t(text.size())),
                                QDir::homePath().toStdString(), isFolderPath);
    if (!session) {
        // Told once: the next save replaces the file.
        qWarning().noquote() << "Orvane: the saved windows in" << sessionPath()
                             << "could not be read; they are not restored.";
        return std::nullopt;
    }
    // The text as read is remembered, so a first save whose output equals it writes nothing.
    sessionText_ = text.toStdString();
    return session;
}

int AppDelegate::restoreSession(const SavedSession& session)
{
    std::vector<Server> servers;
    // The server list is loaded only when some window needs a saved server, not for local windows
    // or connect targets.
    if (std::any_of(session.windows.begin(), session.windows.end(), [](const SavedWindow& w) {
            return w.kind != SavedWindow::Kind::Local && w.serverId != kLocalServerId && w.serverId != kConnectServerId;
        }))
        servers = ServerStore().servers();
    std::optional<QPointer<GlassWindow>> front;
    int opened = 0;
    for (size_t i = 0; i < session.windows.size(); ++i) {
        const SavedWindow& saved = session.windows[i];
        std::optional<Server> server;
        // There are three server cases: tmux on this machine, a directly given target (skipped
        // when it is not a valid target), or a saved server found by id and target. A Local window
        // keeps no server.
        if (saved.kind == SavedWindow::Kind::Tmux && saved.serverId == kLocalServerId) {
            server = localTmuxServer();
        } else if (saved.kind != SavedWindow::Kind::Local && saved.serverId == kConnectServerId) {
            if (!validTarget(saved.serverTarget))
                continue;
            server = Server{saved.serverTarget, saved.serverTarget, false, -1, saved.kind == SavedWindow::Kind::Tmux};
        } else if (saved.kind != SavedWindow::Kind::Local) {
            // Both the id and the target are passed, so a server whose line moved in the list can
            // still be found by its target.
            server = findSavedServer(servers, saved.serverId, saved.serverTarget);
            if (!server)
                continue; // removed from the list since
            // The window opens as the server is set now (tmux or a plain shell).
        }
        std::optional<QString> directory;
        if (!saved.tabs.empty() && !saved.tabs[0].folders.empty())
            directory = QString::fromStdString(saved.tabs[0].folders[0]);
        GlassWindow* w = openWindow(server, directory, &saved);
        if (!w)
            break;
        ++opened;
        // front is compared with the index in the saved list, not with the count opened, so
        // skipped windows do not shift it.
        if (int(i) == session.front)
            front = QPointer<GlassWindow>(w);
    }
    // Once the window manager has placed them all: the windows open one after the other, each
    // on top of the one before.
    if (front && *front && *front != windows_.back())
        QTimer::singleShot(300, *front, [w = *front] {
            w->raise();
            w->activateWindow();
        });
    return opened;
}

SavedSession AppDelegate::currentSession() const
{
    std::vector<std::pair<int, GlassWindow*>> open;
    for (const auto& w : windows_)
        if (const GlassView* v = viewOf(w))
            open.emplace_back(v->number(), w.data());
    // Sorting by window number makes the saved order follow the numbers, not the order in which
    // windows opened.
    std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto& order = WindowRegistry::shared().byActivation();
    // The front of the registry's activation order is the view worked in last; it becomes
    // session.front.
    const void* last = order.empty() ? nullptr : order.front();
    SavedSession session;
    for (const auto& [number, window] : open) {
        const GlassView* view = viewOf(window);
        SavedWindow saved = view->sessionState();
        const bool normal = !window->isMaximized() && !window->isFullScreen();
        // Maximized or full-screen windows store their normal geometry, so they later return to
        // the frame they had before. An empty rectangle leaves frame unset.
        const QRect g = normal ? window->geometry() : window->normalGeometry();
        if (g.width() > 0 && g.height() > 0)
            saved.frame = boxOf(g);
        if (const QScreen* screen = window->screen())
            saved.screen = screen->name().toStdString();
        saved.state = window->isFullScreen()  ? SavedWindow::State::FullScreen
                      : window->isMaximized() ? SavedWindow::State::Maximized
                                              : SavedWindow::State::Normal;
        if (static_cast<const void*>(view) == last)
            session.front = int(session.windows.size());
        session.windows.push_back(std::move(saved));
    }
    return session;
}

void AppDelegate::scheduleSessionSave()
{
    // Nothing happens after the final save, with restoring off, or while a save is already
    // pending.
    if (!sessionFinal_ && restoreSession_ && !sessionTimer_->isActive())
        sessionTimer_->start();
}

void AppDelegate::saveSession(bool last)
{
    // quit() saves with last set, then aboutToQuit calls again; the second call returns here, so
    // windows closing on the way out stay in the file.
    if (sessionFinal_)
        return;
    sessionFinal_ = last;
    // sessionFinal_ is set and the pending timer stopped even when restoring is off, so no later
    // save runs.
    sessionTimer_->stop();
    if (!restoreSession_)
        return;
    const std::string text = sessionJson(currentSession());
    if (text == sessionText_)
        return;
    const std::string path = QFile::encodeName(sessionPath()).toStdString();
    // The folder is made private and the file written with mode 0600. sessionText_ changes only
    // after a successful write, so a failed write is tried again on the next change.
    if (makePrivateFolder(folderOf(path)) && writeFileAtomically(path, text, 0600))
        sessionText_ = text;
}

void AppDelegate::openDefaultWindow()
{
    std::erase_if(windows_, [](const QPointer<GlassWindow>& w) { return w.isNull(); });
    if (!windows_.empty())
        return;
    // The mark lets a folder request in the next five seconds replace this window instead of
    // adding to it.
    if (GlassWindow* w = openWindow(std::nullopt, std::nullopt))
        w->defaultLaunchWindowUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

bool AppDelegate::openFolder(const QString& path, bool asTab)
{
    // The path must exist; QFileInfo::exists does not check that it is a folder.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    std::erase_if(windows_, [](const QPointer<GlassWindow>& w) { return w.isNull(); });
    // A single launch window whose mark has not expired is closed to make room. close() still
    // passes through mayClose, so a window whose view refuses stays open.
    if (windows_.size() == 1 && windows_[0]->defaultLaunchWindowUntil &&
        *windows_[0]->defaultLaunchWindowUntil > std::chrono::steady_clock::now())
        closeWindow(windows_[0]);
    if (asTab) {
        // With no window to take the tab, it falls through to opening a new window.
        GlassWindow* target = mostRecentlyActiveWindow();
        if (GlassView* v = viewOf(target)) {
            v->addTab(path);
            target->raise();
            target->activateWindow();
            return true;
        }
    }
    openWindow(std::nullopt, path);
    return true;
}

GlassWindow* AppDelegate::mostRecentlyActiveWindow() const
{
    // Started from a launcher or a file manager, no window of ours is active: the one the user
    // last worked in is meant.
    if (auto* active = dynamic_cast<GlassWindow*>(QApplication::activeWindow()))
        if (std::find(windows_.begin(), windows_.end(), QPointer(active)) != windows_.end())
            return active;
    // The registry identifies windows by their view's address, so each entry is matched against
    // this delegate's windows.
    for (const void* view : WindowRegistry::shared().byActivation())
        for (const QPointer<GlassWindow>& w : windows_)
            if (w && static_cast<const void*>(viewOf(w)) == view)
                return w;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

// The active window of ours, else the newest in the list; unlike mostRecentlyActiveWindow it skips
// the registry's order.
GlassWindow* AppDelegate::keyOrLastWindow() const
{
    if (auto* active = dynamic_cast<GlassWindow*>(QApplication::activeWindow()))
        if (std::find(windows_.begin(), windows_.end(), QPointer(active)) != windows_.end())
            return active;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

void AppDelegate::closeWindow(GlassWindow* window)
{
    if (window)
        window->close();
}

void AppDelegate::quitOrCloseWindow()
{
    std::erase_if(windows_, [](const QPointer<GlassWindow>& w) { return w.isNull(); });
    // With one window or none, the command quits the whole application (asking first) instead of
    // closing the last window.
    if (windows_.size() < 2) {
        quit();
        return;
    }
    closeWindow(keyOrLastWindow());
}

void AppDelegate::quit()
{
    // Local pane sessions of every window are gathered so the user is asked once for the
    // application, with confirmQuit answering in place of the dialog when set.
    std::vector<const PaneSession*> sessions;
    for (const auto& w : windows_)
        if (const GlassView* v = viewOf(w)) {
            const auto own = v->localSessions();
            sessions.insert(sessions.end(), own.begin(), own.end());
        }
    if (!confirmClosing(keyOrLastWindow(), sessions, ClosePlace::Application, confirmQuit))
        return;
    // The session is saved as final before the windows close, then quitting_ lets each window's
    // mayClose pass without asking again.
    saveSession(true);
    quitting_ = true;
    QApplication::quit();
}

void AppDelegate::minimizeWindow()
{
    if (GlassWindow* w = keyOrLastWindow())
        w->showMinimized();
}

void AppDelegate::zoomWindow()
{
    if (GlassWindow* w = keyOrLastWindow())
        w->toggleZoom();
}

void AppDelegate::showAbout()
{
    // %1 is filled with the application version.
    QMessageBox::about(nullptr, QStringLiteral("About Orvane"),
                       QStringLiteral("<p align=\"center\"><b>Orvane</b> %1</p>"
                                      "<p align=\"center\" style=\"font-size:11pt\">"
                                      "A terminal with tmux control mode. Questions and ideas: "
                                      "orvane@orvane.org</p>")
                           .arg(QApplication::applicationVersion()));
}

void AppDelegate::showHelp()
{
    showHelpWindow();
}

// MARK: menus

void AppDelegate::buildMainMenu()
{
    // menu_ has no parent; the destructor deletes it.
    menu_ = new QMenu;
    // An item's keys are those of its command (the user's, else the defaults), shown with the
    // names Linux uses ("Super", not "Meta").
    auto add = [](QMenu* m, const QString& title, const char* command, bool windowShortcut, auto&& slot) {
        QAction* a = m->addAction(title);
        if (command) {
            QList<QKeySequence> keys;
            for (const QKeyCombination& k : shortcutKeys(command))
                keys.append(QKeySequence(k));
            a->setShortcuts(keys);
            if (!keys.isEmpty())
                a->setText(title + u'\t' + shortcutText(shortcutKeys(command)));
        }
        a->setShortcutContext(Qt::WindowShortcut);
        a->setProperty("windowShortcut", windowShortcut);
        QObject::connect(a, &QAction::triggered, slot);
        return a;
    };
    // The view is looked up when the command fires, from the active window or else the newest;
    // with no window the command does nothing.
    auto onView = [this](auto method) {
        return [this, method] {
            if (GlassView* v = viewOf(keyOrLastWindow()))
                method(v);
        };
    };
    add(menu_, QStringLiteral("About Orvane"), nullptr, false, [this] { showAbout(); });
    menu_->addSeparator();
    // The window takes these keys itself; the menu shows them.
    add(menu_, QStringLiteral("New Window"), "newWindow", false, [this] { newWindow(); });
    add(menu_, QStringLiteral("New Tab"), "newTab", false, onView([](GlassView* v) { v->newTab(); }));
    add(menu_, QStringLiteral("Split Below"), "split", false,
        onView([](GlassView* v) { v->splitPane(); }));
    add(menu_, QStringLiteral("Servers\u2026"), "servers", false,
        onView([](GlassView* v) { v->perform({WindowAction::ShowServers}); }));
    add(menu_, QStringLiteral("Sessions\u2026"), "sessions", false,
        onView([](GlassView* v) { v->perform({WindowAction::ShowSessions}); }));
    menu_->addSeparator();
    add(menu_, QStringLiteral("Hide Orvane"), "hide", true, [this] {
        for (auto& w : windows_)
            if (w)
                w->showMinimized();
    });
    add(menu_, QStringLiteral("Hide Others"), "hideOthers", true, [] {});
    add(menu_, QStringLiteral("Show All"), nullptr, false, [this] {
        for (auto& w : windows_)
            if (w && w->isMinimized())
                w->showNormal();
    });
    menu_->addSeparator();
    // With two or more windows this closes only the active one; "Quit All Windows" always goes
    // through quit().
    add(menu_, QStringLiteral("Quit Orvane"), "quit", true, [this] { quitOrCloseWindow(); });
    add(menu_, QStringLiteral("Quit All Windows"), "quitAll", true, [this] { quit(); });

    QMenu* windowMenu = menu_->addMenu(QStringLiteral("Window"));
    add(windowMenu, QStringLiteral("Minimize"), "minimize", true, [this] { minimizeWindow(); });
    add(windowMenu, QStringLiteral("Zoom"), nullptr, false, [this] { zoomWindow(); });
    windowMenu->addSeparator();
    add(windowMenu, QStringLiteral("Bring All to Front"), nullptr, false, [this] {
        for (auto& w : windows_)
            if (w) {
                if (w->isMinimized())
                    w->showNormal();
                w->raise();
            }
    });
    QMenu* helpMenu = menu_->addMenu(QStringLiteral("Help"));
    // "?" needs Shift on most layouts, so Super+Shift+? counts too. F1 stays with the programs
    // in the panes.
    add(helpMenu, QStringLiteral("Orvane Help"), "help", true, [this] { showHelp(); });
}

void AppDelegate::fillTrayMenu(QMenu* menu)
{
    // The items are rebuilt from scratch each time. Pruning comes first because the loop
    // dereferences every entry.
    menu->clear();
    std::erase_if(windows_, [](const QPointer<GlassWindow>& w) { return w.isNull(); });
    for (const auto& w : windows_) {
        const GlassView* v = viewOf(w);
        QString title = v ? QString::fromStdString(v->windowTitle()) : QStringLiteral("Window");
        if (w->isMinimized())
            title += QStringLiteral("  (minimized)");
        QAction* item = menu->addAction(title);
        item->setCheckable(true);
        // The check mark shows which window is active.
        item->setChecked(w->isActiveWindow());
        const QPointer<GlassWindow> target = w;
        // The item holds a QPointer, so choosing a window that closed while the menu was open does
        // nothing.
        connect(item, &QAction::triggered, this, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
    if (!windows_.empty())
        menu->addSeparator();
    connect(menu->addAction(QStringLiteral("New Window")), &QAction::triggered, this, [this] { newWindow(); });
}

// MARK: automation

void AppDelegate::writeCount()
{
    std::erase_if(windows_, [](const QPointer<GlassWindow>& w) { return w.isNull(); });
    // The min flag reflects only the first window: with two windows and the first minimized, the
    // file reads "2 min=true".
    const bool minimized = !windows_.empty() && windows_.front()->isMinimized();
    const QByteArray text =
        QByteArray::number(qsizetype(windows_.size())) + " min=" + (minimized ? "true" : "false");
    // The file is written atomically with mode 0644.
    writeFileAtomically("/tmp/orvane-count", std::string_view(text.constData(), size_t(text.size())), 0644);
}

void AppDelegate::runAction(const QString& a)
{
    // The application-level names are matched first; any other name goes to the first window's
    // view rather than the active one, and to nothing when no window is open.
    if (a == u"window")
        newWindow();
    else if (a == u"quit")
        quitOrCloseWindow();
    else if (a == u"minimize")
        minimizeWindow();
    else if (a == u"count")
        writeCount();
    else if (!windows_.empty() && windows_.front())
        if (GlassView* v = viewOf(windows_.front()))
            runViewAction(v, a);
}

void AppDelegate::runViewAction(GlassView* v, const QString& a)
{
    // The size comes from the first pane of the active tab; it is empty when there are no tabs or
    // that pane is missing.
    auto fontSize = [v] {
        const auto& tabs = v->tabs();
        if (tabs.empty() || tabs[size_t(v->active())]->panes.empty() || !tabs[size_t(v->active())]->panes[0])
            return std::optional<double>();
        return std::optional<double>(tabs[size_t(v->active())]->panes[0]->fontSize());
    };
    if (a == u"tab") {
        v->newTab();
    } else if (a == u"split") {
        v->splitPane();
    } else if (a == u"servers") {
        v->perform({WindowAction::ShowServers});
    } else if (a == u"sessions") {
        v->perform({WindowAction::ShowSessions});
    } else if (a == u"look") {
        v->showLook();
    } else if (a == u"color") {
        v->cycleGlow();
    } else if (a == u"splitBeside") {
        v->perform({WindowAction::SplitBeside});
    } else if (a == u"zoom") {
        v->perform({WindowAction::ZoomPane});
    } else if (a == u"focusLeft" || a == u"focusRight" || a == u"focusUp" || a == u"focusDown") {
        v->perform({a == u"focusLeft"    ? WindowAction::FocusLeft
                    : a == u"focusRight" ? WindowAction::FocusRight
                    : a == u"focusUp"    ? WindowAction::FocusUp
                                         : WindowAction::FocusDown});
    } else if (a == u"close" || a == u"closePane") {
        v->closeFocused();
    } else if (a == u"font+" || a == u"font-") {
        if (const auto size = fontSize())
            v->changeFontSize(*size + (a == u"font+" ? 2 : -2));
    } else if (a.startsWith(u"select")) {
        bool ok = false;
        // The digits after "select" pick the tab: "select2" selects 2, while "select" and
        // "selectx" do nothing.
        const int n = a.mid(6).toInt(&ok, 10);
        if (ok && !a.mid(6).isEmpty())
            v->selectTab(n);
    }
}

void AppDelegate::takeSnapshot(const QString& path)
{
    std::erase_if(windows_, [](const QPointer<GlassWindow>& w) { return w.isNull(); });
    if (windows_.empty())
        return;
    // Only the first window's content view is grabbed.
    QWidget* content = windows_.front()->contentView();
    if (!content)
        return;
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded into memory first, so nothing is written when encoding fails; the file is
    // then written atomically with mode 0600.
    if (buffer.open(QIODevice::WriteOnly) && content->grab().save(&buffer, "PNG"))
        writeFileAtomically(QFile::encodeName(path).toStdString(),
                            std::string_view(png.constData(), size_t(png.size())), 0600);
}

}  // namespace orvane
