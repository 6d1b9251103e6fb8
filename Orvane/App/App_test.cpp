// The application object offscreen: windows and their limit, folders, quitting, automation.
#include "AppDelegate.h"
#include "CloseQuestion.h"
#include "CommandLine.h"
#include "GlassView.h"
#include "GlassWindow.h"
#include "InstanceChannel.h"
#include "TempConfig.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::readFile;
using orvane::testing::startAs;
using orvane::testing::TestUser;
using orvane::testing::waitUntil;
using orvane::testing::writeFile;

namespace {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SHELL", "/bin/sh", 1);
        setenv("HOME", home.path().toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8().constData(), 1);
        for (const char* v : {"ORVANE_CONNECT", "ORVANE_ACTIONS", "ORVANE_SNAPSHOT", "ORVANE_TEST_FOLDER_SERVICE",
                              "ORVANE_TEST_FOLDER_SERVICE_TAB", "ORVANE_HELPSHOT"})
            unsetenv(v);
    }
    static size_t open(const AppDelegate& app)
    {
        size_t n = 0;
        for (const auto& w : app.windows())
            n += !w.isNull();
        return n;
    }
    static GlassView* view(GlassWindow* w) { return dynamic_cast<GlassView*>(w->contentView()); }
    QTemporaryDir home;
};

bool isLink(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// The other user's side, run after fork: no allocation. A server that makes `folder` (when
// given) open to all, tells `ready` once it listens, and answers one connection with bytes
// meant for a terminal. Exit status 3 when a request reached it, 0 when none did.
int foreignServer(const char* folder, const sockaddr_un& address, int ready)
{
    alarm(20);
    umask(0);
    if (folder && mkdir(folder, 0777) != 0)
        return 1;
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0)
        return 1;
    if (write(ready, "r", 1) != 1)
        return 1;
    const int peer = accept(fd, nullptr, nullptr);
    if (peer < 0)
        return 1;
    char request[64];
    const ssize_t n = read(peer, request, sizeof request);
    static const char answer[] = "\x1b]0;owned\x07\n";
    if (n > 0 && write(peer, answer, sizeof answer - 1) < 0)
        return 4;
    return n > 0 ? 3 : 0;
}

// The other user's side as a client: sends a request. Exit status 3 when it was answered, 0 when
// it was hung up on.
int foreignClient(const sockaddr_un& address)
{
    alarm(20);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 1;
    static const char request[] = "window\n";
    if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != sizeof request - 1)
        return 0;  // hung up on already
    char answer[64];
    return read(fd, answer, sizeof answer) > 0 ? 3 : 0;
}

// A folder open to every user, as /tmp is: sticky, so that each may only remove their own.
std::string sharedFolder(const QTemporaryDir& dir)
{
    const std::string shared = dir.path().toStdString() + "/shared";
    mkdir(shared.c_str(), 0777);
    chmod(shared.c_str(), 01777);
    chmod(dir.path().toUtf8().constData(), 0711);
    return shared;
}

}  // namespace

TEST(AppParts, ActionsAndRequests)
{
    EXPECT_EQ(splitActions("tab,split,,count"), (std::vector<QString>{"tab", "split", "count"}));
    EXPECT_EQ(splitActions("tab, split"), (std::vector<QString>{"tab", " split"}));
    EXPECT_TRUE(splitActions("").empty());
    for (const InstanceRequest& r : {InstanceRequest{InstanceRequest::Kind::Window, {}},
                                     InstanceRequest{InstanceRequest::Kind::Folder, "/tmp/a b"},
                                     InstanceRequest{InstanceRequest::Kind::FolderTab, "/x\ty"}}) {
        const auto back = decodeRequest(encodeRequest(r));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind, r.kind);
        EXPECT_EQ(back->folder, r.folder);
    }
    EXPECT_FALSE(decodeRequest("bogus"));
    EXPECT_FALSE(decodeRequest("drop\t/tmp"));
}

TEST_F(AppTest, AtMostSixWindowsAndQuitClosesOne)
{
    AppDelegate app;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(app.openWindow(std::nullopt, std::nullopt));
    EXPECT_EQ(app.openWindow(std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(open(app), 6u);
    std::vector<int> numbers;
    for (const auto& w : app.windows())
        numbers.push_back(view(w)->number());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    app.quitOrCloseWindow();
    EXPECT_EQ(open(app), 5u);
    app.runAction("count");
    EXPECT_EQ(orvane::testing::readFile("/tmp/orvane-count"), "5 min=false");
    // The freed number comes back for the next window.
    GlassWindow* again = app.openWindow(std::nullopt, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(open(app), 6u);
}

// Quitting asks once for every window, closing a window for its own panes; idle shells never ask.
TEST_F(AppTest, QuittingAndClosingAskAboutRunningPrograms)
{
    AppDelegate app;
    GlassWindow* idle = app.openWindow(std::nullopt, std::nullopt);
    GlassWindow* busy = app.openWindow(std::nullopt, std::nullopt);
    TerminalView* pane = view(busy)->tabs()[0]->panes[0];
    pane->send("sleep 100\r");
    ASSERT_TRUE(waitUntil([&] { return pane->session->foregroundProgram() == "sleep"; }));
    std::vector<std::string> asked;
    auto decline = [&](const QString& question) {
        asked.push_back(question.toStdString());
        return false;
    };
    app.confirmQuit = decline;
    view(busy)->confirmClose = decline;
    view(idle)->confirmClose = decline;
    app.quit();
    EXPECT_EQ(open(app), 2u);
    EXPECT_FALSE(busy->close());
    EXPECT_EQ(open(app), 2u);
    EXPECT_EQ(asked, (std::vector<std::string>{"sleep is still running. Quit Orvane?",
                                               "sleep is still running in this window. Close it?"}));
    asked.clear();
    EXPECT_TRUE(idle->close());
    EXPECT_EQ(open(app), 1u);
    EXPECT_TRUE(asked.empty());
}

// The menu shows each command's keys with Linux names, the user's where the settings file
// has them; the keys reach the window through the focused pane, menu commands included.
TEST_F(AppTest, MenuKeysUseLinuxNamesAndWorkFromAPane)
{
    orvane::testing::TempConfig config;
    config.write("[shortcuts]\nminimize=Ctrl+Alt+Shift+K\nnewWindow=\n");
    AppDelegate app;
    QStringList texts;
    for (const QAction* a : app.mainMenu()->findChildren<QAction*>())
        texts << a->text();
    const QString all = texts.join(u'\n');
    EXPECT_FALSE(all.contains(u"Meta")) << all.toStdString();
    EXPECT_TRUE(texts.contains(u"New Tab\tSuper+T, Ctrl+Shift+T")) << all.toStdString();
    EXPECT_TRUE(texts.contains(u"Sessions\u2026\tSuper+Shift+S, Ctrl+Shift+O")) << all.toStdString();
    EXPECT_TRUE(texts.contains(u"Minimize\tCtrl+Alt+Shift+K")) << all.toStdString();
    EXPECT_TRUE(texts.contains(u"New Window")) << all.toStdString();

    GlassWindow* w = app.openWindow(std::nullopt, std::nullopt);
    ASSERT_TRUE(w);
    QApplication::setActiveWindow(w);
    GlassView* v = view(w);
    auto pane = [&] { return v->tabs()[size_t(v->active())]->focusedPane(); };
    QTest::keyClick(pane(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(v->tabs().size(), 2u);
    EXPECT_EQ(v->active(), 1);
    QTest::keyClick(pane(), Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(v->active(), 0);
    QTest::keyClick(pane(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(v->active(), 1);
    QTest::keyClick(pane(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(v->active(), 0);
    QTest::keyClick(pane(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);  // taken away
    EXPECT_EQ(open(app), 1u);
    EXPECT_FALSE(w->isMinimized());
    QTest::keyClick(pane(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w->isMinimized());
}

TEST_F(AppTest, ViewActionsReachTheFirstWindow)
{
    AppDelegate app;
    GlassWindow* w = app.openWindow(std::nullopt, std::nullopt);
    GlassView* v = view(w);
    for (const char* a : {"tab", " tab", "split", "select0", "select9", "select", "selectx", "nonsense"})
        app.runAction(a);
    EXPECT_EQ(v->tabs().size(), 2u);
    EXPECT_EQ(v->active(), 0);
    EXPECT_EQ(v->tabs()[1]->panes.size(), 2u);
    app.runAction("count");
    EXPECT_EQ(orvane::testing::readFile("/tmp/orvane-count"), "1 min=false");
}

// Terminal settings edited in the file reach the panes of open windows and of new ones; a
// family that is not a monospace font here leaves the built-in one.
TEST_F(AppTest, TerminalSettingsFollowTheFile)
{
    orvane::testing::TempConfig config;
    AppDelegate app;
    GlassView* first = view(app.openWindow(std::nullopt, std::nullopt));
    ASSERT_TRUE(first && !first->tabs().empty());
    TerminalView* pane = first->tabs()[0]->panes[0];
    const QString builtIn = pane->fontFamily();
    pane->term.feed("\x1b[4 q"); // a program's own choice of cursor stays

    config.write(
        "[General]\nfontFamily=Nimbus Mono PS\ncursorShape=bar\ncursorBlink=false\nscrollbackLines=50\n");
    EXPECT_TRUE(waitUntil([&] { return pane->term.maxScrollback == 50; }));
    EXPECT_EQ(pane->term.defaultCursorShape(), VTCursorShape::SteadyBar);
    EXPECT_EQ(pane->term.cursorShape(), VTCursorShape::SteadyUnderline);
    if (QFontDatabase::hasFamily(QStringLiteral("Nimbus Mono PS"))) {
        EXPECT_EQ(pane->fontFamily(), QStringLiteral("Nimbus Mono PS"));
    }

    GlassView* second = view(app.openWindow(std::nullopt, std::nullopt));
    ASSERT_TRUE(second && !second->tabs().empty());
    EXPECT_EQ(second->tabs()[0]->panes[0]->term.maxScrollback, 50);
    EXPECT_EQ(second->tabs()[0]->panes[0]->term.cursorShape(), VTCursorShape::SteadyBar);

    config.write("[General]\nfontFamily=No Such Family\nscrollbackLines=lots\n");
    EXPECT_TRUE(waitUntil([&] { return pane->term.maxScrollback == kDefaultScrollbackLines; }));
    EXPECT_EQ(pane->fontFamily(), builtIn);
    EXPECT_EQ(second->tabs()[0]->panes[0]->term.cursorShape(), VTCursorShape::BlinkingBlock);
}

TEST_F(AppTest, FoldersReplaceTheLaunchWindowOrOpenTabs)
{
    AppDelegate app;
    app.openDefaultWindow();
    ASSERT_EQ(open(app), 1u);
    const QString folder = home.path();
    EXPECT_TRUE(app.openFolder(folder, false));
    QApplication::processEvents();
    ASSERT_EQ(open(app), 1u);  // the launch window was replaced
    GlassView* v = view(app.windows().back());
    EXPECT_TRUE(waitUntil([&] { return v->focusedDirectory() == folder; }));

    EXPECT_TRUE(app.openFolder("/usr", true));
    EXPECT_EQ(open(app), 1u);
    EXPECT_EQ(v->tabs().size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return v->focusedDirectory() == QStringLiteral("/usr"); }));

    EXPECT_FALSE(app.openFolder("/no/such/folder", false));
    EXPECT_EQ(open(app), 1u);
}

// Started from the launcher or a file manager, no window of ours is active: the tab goes to the
// window used last, not to the newest one.
TEST_F(AppTest, OpenAsTabGoesToTheWindowActiveLast)
{
    AppDelegate app;
    GlassWindow* first = app.openWindow(std::nullopt, std::nullopt);
    GlassWindow* second = app.openWindow(std::nullopt, std::nullopt);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == second; }));  // the newest
    first->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == first; }));
    QWidget elsewhere;  // another program's window, as far as the registry knows
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &elsewhere; }));

    EXPECT_TRUE(app.openFolder(home.path(), true));
    EXPECT_EQ(view(first)->tabs().size(), 2u);
    EXPECT_EQ(view(second)->tabs().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return view(first)->focusedDirectory() == home.path(); }));

    second->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == second; }));
    EXPECT_TRUE(app.openFolder("/usr", true));
    EXPECT_EQ(view(second)->tabs().size(), 2u);
    EXPECT_EQ(view(first)->tabs().size(), 2u);
}

TEST(CommandLine, ArgumentsBecomeRequestsHelpVersionOrErrors)
{
    using K = CommandLine::Kind;
    using R = InstanceRequest::Kind;
    const QString home = QStringLiteral("/home/someone");
    struct Case {
        QStringList args;
        K kind;
        R request;
        QString folder;
    };
    const Case cases[] = {
        {{}, K::Request, R::Window, {}},
        {{"/srv"}, K::Request, R::Folder, "/srv"},
        {{"/srv/a/../b"}, K::Request, R::Folder, "/srv/b"},
        {{"--tab", "/srv"}, K::Request, R::FolderTab, "/srv"},
        {{"/srv", "--tab"}, K::Request, R::FolderTab, "/srv"},
        {{"--tab"}, K::Request, R::FolderTab, home},  // the launcher's "Open as Tab" without a folder
        {{"--", "-odd name"}, K::Request, R::Folder, "/-odd name"},
        {{"--help"}, K::Help, R::Window, {}},
        {{"-h"}, K::Help, R::Window, {}},
        {{"/srv", "--bogus", "--help"}, K::Help, R::Window, {}},  // help wins over a complaint
        {{"--version"}, K::Version, R::Window, {}},
        {{"-V", "--tab"}, K::Version, R::Window, {}},
        {{"--", "--help"}, K::Request, R::Folder, "/--help"},  // a folder, after "--"
        {{"--bogus"}, K::Error, R::Window, {}},
        {{"/a", "/b"}, K::Error, R::Window, {}},
        {{""}, K::Error, R::Window, {}},
    };
    QDir::setCurrent(QStringLiteral("/"));
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(QStringList{"orvane"} + c.args, home);
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.request.kind, c.request);
        EXPECT_EQ(line.request.folder, c.folder);
        EXPECT_EQ(line.error.isEmpty(), c.kind != K::Error);
    }
    for (const char* part : {"--tab", "--help", "--version", "SHELL", "ORVANE_SSH", "XDG_CONFIG_HOME"})
        EXPECT_TRUE(usageText().contains(QLatin1String(part))) << part;
    EXPECT_EQ(versionText("1.2.3"), "orvane 1.2.3\n");
}

// /tmp is everyone's: another user may have put a link where the count goes. The link is
// replaced; what it points to is never written.
// The windows of one run come back in the next: their tabs, folders, split, names and frames;
// a window whose server is gone stays closed, and restoreSession=false brings back nothing.
TEST_F(AppTest, SavedWindowsComeBackInTheNextRun)
{
    orvane::testing::TempConfig config;
    const QString a = home.path() + QStringLiteral("/a"), b = home.path() + QStringLiteral("/b");
    QDir().mkpath(a);
    QDir().mkpath(b);
    SavedSession saved;
    {
        AppDelegate app;
        GlassWindow* first = app.openWindow(std::nullopt, a);
        GlassWindow* second = app.openWindow(std::nullopt, b);
        ASSERT_TRUE(first && second);
        second->setGeometry(200, 150, 900, 640);
        GlassView* v = view(first);
        v->addTab(b);
        v->splitPane();
        v->selectTab(0);
        v->askText = [](const QString&, const QString&, const QString&) {
            return std::optional<std::string>("mine");
        };
        v->renameTab();
        v->selectTab(1);
        const std::vector<std::string> folders{b.toStdString(), b.toStdString()};
        ASSERT_TRUE(waitUntil([&] {
            const SavedSession now = app.currentSession();
            return now.windows.size() == 2 && now.windows[0].tabs.size() == 2 &&
                   now.windows[0].tabs[1].folders == folders;
        })) << sessionJson(app.currentSession());
        saved = app.currentSession();
        app.saveSession(true);
        v->addTab(a); // after the last save: not kept
    }
    ASSERT_EQ(saved.windows.size(), 2u);
    const SavedWindow& w = saved.windows[0];
    EXPECT_EQ(w.kind, SavedWindow::Kind::Local);
    EXPECT_EQ(w.active, 1);
    ASSERT_EQ(w.tabs.size(), 2u);
    EXPECT_EQ(w.tabs[0].name, std::optional<std::string>("mine"));
    EXPECT_EQ(w.tabs[0].folders, std::vector<std::string>{a.toStdString()});
    EXPECT_EQ(w.tabs[1].name, std::nullopt); // a name only the shell gave is not kept
    EXPECT_EQ(w.tabs[1].focus, 1);
    EXPECT_EQ(saved.windows[1].frame, (Box{200, 150, 900, 640}));

    {
        AppDelegate app;
        app.start();
        ASSERT_TRUE(waitUntil([&] { return open(app) == 2; }));
        SavedSession again;
        EXPECT_TRUE(waitUntil([&] {
            again = app.currentSession();
            return again.windows == saved.windows;
        }));
        EXPECT_EQ(again.windows, saved.windows);
        // The server of a saved tmux window was removed since: that window stays closed.
        SavedSession gone;
        SavedWindow remote;
        remote.kind = SavedWindow::Kind::Tmux;
        remote.serverId = "own:4";
        remote.serverTarget = "me@gone";
        remote.session = "main";
        gone.windows = {remote, saved.windows[1]};
        EXPECT_EQ(app.restoreSession(gone), 1);
        EXPECT_EQ(open(app), 3u);
    }

    config.write("[General]\nrestoreSession=off\n");
    AppDelegate app;
    app.start();
    ASSERT_TRUE(waitUntil([&] { return open(app) >= 1; }));
    orvane::testing::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(open(app), 1u);
    EXPECT_EQ(view(app.windows()[0])->tabs().size(), 1u);
}

// A tmux window on a saved server comes back attached over ssh to the session it showed, even
// after the server's line moved in the list, and without making another session.
TEST_F(AppTest, ASavedServersTmuxWindowReattachesOverSSH)
{
    orvane::testing::TempConfig config;
    orvane::testing::SshServer server(
        orvane::testing::SshServerOptions{.passwordLogin = false, .privateHome = true});
    ASSERT_TRUE(server.running()) << server.error();
    auto tmux = [&](const std::string& args) {
        std::string out;
        orvane::testing::runCommand("env -u ENV HOME=" + server.dir() + "/home SHELL=/bin/sh TMUX_TMPDIR=" +
                                        server.tmuxTmpDir() + " tmux " + args + " 2>&1",
                                    &out);
        return out;
    };
    ASSERT_EQ(tmux("-f /dev/null new-session -d -s work"), "");
    setenv("ORVANE_SSH", server.sshWrapper().c_str(), 1);
    const std::string data = home.path().toStdString() + "/data/Orvane";
    QDir().mkpath(QString::fromStdString(data));
    writeFile(data + "/servers", "other = me@elsewhere\nloop = " + server.target() + "\n", 0600);
    SavedWindow remote;
    remote.kind = SavedWindow::Kind::Tmux;
    remote.serverId = "own:0"; // it was the first line then
    remote.serverTarget = server.target();
    remote.session = "work";
    {
        AppDelegate app;
        ASSERT_EQ(app.restoreSession(SavedSession{{remote}, 0}), 1);
        const GlassView* v = view(app.windows()[0]);
        EXPECT_TRUE(waitUntil([&] { return v->link() && !v->link()->inLogin && v->link()->sessionSeen; },
                              std::chrono::seconds(30)));
        EXPECT_EQ(tmux("list-clients -F '#{client_session}'"), "work\n");
        EXPECT_EQ(tmux("list-sessions -F '#{session_name}'"), "work\n");
        const SavedSession again = app.currentSession();
        ASSERT_EQ(again.windows.size(), 1u);
        EXPECT_EQ(again.windows[0].serverId, "own:1");
        EXPECT_EQ(again.windows[0].session, "work");
    }
    unsetenv("ORVANE_SSH");
    tmux("kill-server");
}

// A pipe in place of the session file is never read (it would never end): one fresh window.
TEST_F(AppTest, ASessionFileThatIsAPipeIsPassedOver)
{
    orvane::testing::TempConfig config;
    QDir().mkpath(QFileInfo(AppDelegate::sessionPath()).path());
    ASSERT_EQ(mkfifo(QFile::encodeName(AppDelegate::sessionPath()).constData(), 0600), 0);
    AppDelegate app;
    app.start();
    ASSERT_TRUE(waitUntil([&] { return open(app) == 1; }));
    EXPECT_EQ(view(app.windows()[0])->tabs().size(), 1u);
}

TEST_F(AppTest, TheCountReplacesALinkInTmpNotItsTarget)
{
    const std::string count = "/tmp/orvane-count";
    const std::string victim = home.path().toStdString() + "/victim";
    writeFile(victim, "precious", 0600);
    unlink(count.c_str());
    std::optional<TestUser> other;
    if (getuid() == 0) {
        other.emplace("orvane-squatter", "Velvet-Orchard-29");
        ASSERT_TRUE(other->ready()) << other->error();
        const int child =
            startAs(other->name, [&] { return symlink(victim.c_str(), count.c_str()) == 0 ? 0 : 1; });
        ASSERT_EQ(orvane::testing::waitForChild(child), 0);
    } else {
        ASSERT_EQ(symlink(victim.c_str(), count.c_str()), 0);
    }
    ASSERT_TRUE(isLink(count));

    AppDelegate app;
    ASSERT_TRUE(app.openWindow(std::nullopt, std::nullopt));
    app.runAction("count");
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_FALSE(isLink(count));
    EXPECT_EQ(readFile(count), "1 min=false");
}

TEST_F(AppTest, SnapshotIsAPngOfTheWindow)
{
    QTemporaryDir dir;
    AppDelegate app;
    GlassWindow* w = app.openWindow(std::nullopt, std::nullopt);
    w->resize(700, 450);
    QApplication::processEvents();
    const QString path = dir.path() + "/shot.png";
    // A link where the picture goes is replaced, not written through.
    const std::string victim = dir.path().toStdString() + "/victim";
    writeFile(victim, "precious", 0600);
    ASSERT_EQ(symlink(victim.c_str(), path.toUtf8().constData()), 0);
    app.takeSnapshot(path);
    QImage img(path);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size() / img.devicePixelRatio(), w->contentView()->size());
    EXPECT_TRUE(readFile(victim) == "precious");  // not a picture
    EXPECT_FALSE(isLink(path.toStdString()));
}

// The folder of the instance's socket: only a private folder of this user, never a link, never
// one another user made first (as anyone can in /tmp). XDG_RUNTIME_DIR stands in for /tmp here.
TEST(InstanceChannel, TheSocketFolderIsThisUsersPrivateFolderOrNone)
{
    QTemporaryDir dir;
    const std::string shared = sharedFolder(dir);
    const std::string folder = shared + "/orvane";
    const std::string mine = dir.path().toStdString() + "/mine";
    ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(shared));

    const auto path = instanceSocketPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->toStdString(), folder + "/instance");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(instanceSocketPath());  // and again, as it is now

    const struct {
        const char* what;
        std::function<void()> make;
    } refused[] = {
        {"a link to a private folder", [&] { symlink(mine.c_str(), folder.c_str()); }},
        {"a folder others may enter",
         [&] {
             mkdir(folder.c_str(), 0700);
             chmod(folder.c_str(), 0755);
         }},
        {"a file", [&] { writeFile(folder, "", 0600); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        orvane::testing::runCommand("rm -rf '" + folder + "'");
        c.make();
        EXPECT_FALSE(instanceSocketPath());
    }
    EXPECT_EQ(lstat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// Another user takes the folder's name first and listens there: the folder is refused, and a
// client that reaches their socket all the same hangs up before sending anything.
TEST(InstanceChannel, AnotherUsersFolderAndServerNeverGetARequest)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root, to act as a second user";
    TestUser other{"orvane-squatter", "Velvet-Orchard-29"};
    ASSERT_TRUE(other.ready()) << other.error();
    QTemporaryDir dir;
    const std::string shared = sharedFolder(dir);
    const std::string folder = shared + "/orvane";
    const sockaddr_un address = socketAddress(folder + "/instance");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const int child = startAs(other.name, [&] { return foreignServer(folder.c_str(), address, ready[1]); });
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(shared));
    EXPECT_FALSE(instanceSocketPath());
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    EXPECT_FALSE(sendToRunningInstance({InstanceRequest::Kind::Folder, "/secret/place"},
                                       QString::fromStdString(folder + "/instance")));
    EXPECT_EQ(orvane::testing::waitForChild(child), 0);
}

// A connection from another user's process is closed unread; this user's requests are answered.
TEST(InstanceChannel, TheServerHangsUpOnOtherUsers)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root, to act as a second user";
    TestUser other{"orvane-squatter", "Velvet-Orchard-29"};
    ASSERT_TRUE(other.ready()) << other.error();
    QTemporaryDir dir;
    const std::string socket = sharedFolder(dir) + "/instance";
    int handled = 0;
    InstanceServer server([&](const InstanceRequest&) {
        ++handled;
        return QStringLiteral("ok");
    });
    ASSERT_TRUE(server.listen(QString::fromStdString(socket)));
    ASSERT_EQ(chmod(socket.c_str(), 0777), 0);  // reachable, as if the folder had been open

    const sockaddr_un address = socketAddress(socket);
    const int child = startAs(other.name, [&] { return foreignClient(address); });
    int status = 0;
    ASSERT_TRUE(waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(handled, 0);

    auto mine = std::async(std::launch::async, [&] {
        return sendToRunningInstance({InstanceRequest::Kind::Window, {}}, QString::fromStdString(socket));
    });
    const auto answered = [&] { return mine.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    ASSERT_TRUE(waitUntil(answered));
    EXPECT_EQ(mine.get(), QStringLiteral("ok"));
    EXPECT_EQ(handled, 1);
}
