// A window bound to a real local tmux server (private TMUX_TMPDIR and HOME): tabs mirror tmux,
// and the window's actions change tmux.
#include "ReconnectOverlay.h"
#include "TestSupport.h"
#include "TmuxWindowFixture.h"

#include <QApplication>
#include <QMouseEvent>

#include <span>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

class GlassViewTmux : public orvane::testing::TmuxWindowFixture {
protected:
    void SetUp() override
    {
        TmuxWindowFixture::SetUp();
        openWindow();
    }
    size_t lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }
};

}  // namespace

TEST_F(GlassViewTmux, TabsAndPanesFollowTmux)
{
    ASSERT_TRUE(shown());
    EXPECT_EQ(view->tabs().size(), 1u);
    TerminalView* pane = view->tabs()[0]->panes[0];
    ASSERT_TRUE(pane->paneID);
    EXPECT_TRUE(pane->session && pane->session->dropsReplies());

    // Typing reaches the shell in the tmux pane, and its output comes back.
    pane->send(std::string_view("echo typed-$((2+3))\r"));
    EXPECT_TRUE(screenShows(*pane, "typed-5"));

    // A new tab is a new tmux window; selecting switches tmux's window.
    view->newTab();
    ASSERT_TRUE(waitUntil([&] { return view->tabs().size() == 2; }));
    EXPECT_EQ(lines(tmux("list-windows")), 2u);
    EXPECT_EQ(view->active(), 1);
    view->selectTab(0);
    EXPECT_TRUE(waitUntil([&] { return tmux("display-message -p '#{window_index}'") == "0\n"; }));

    // Split, the divider resizes the top pane, close the focused pane.
    view->splitPane();
    ASSERT_TRUE(waitUntil([&] { return view->tabs()[size_t(view->active())]->panes.size() == 2; }));
    EXPECT_EQ(lines(tmux("list-panes")), 2u);
    const QRectF c = view->content();
    view->dragDivider(c.top() + 5 * view->tabs()[size_t(view->active())]->panes[0]->cellHeight() + 1);
    EXPECT_TRUE(waitUntil([&] { return tmux("list-panes -F '#{pane_height}'").starts_with("5\n"); }))
        << tmux("list-panes -F '#{pane_height}'");
    view->closeFocused();
    ASSERT_TRUE(waitUntil([&] { return view->tabs()[size_t(view->active())]->panes.size() == 1; }));
    EXPECT_EQ(lines(tmux("list-panes")), 1u);

    // A window of three side-by-side panes shows them all, each at tmux's own cells.
    tmux("split-window -h");
    tmux("split-window -h");
    ASSERT_TRUE(waitUntil([&] { return view->link()->panes.size() == 4; }));
    const TabModel& tab = *view->tabs()[size_t(view->active())];
    ASSERT_EQ(tab.panes.size(), 3u);
    std::string shown;
    for (const auto& shownPane : tab.panes) {
        const QRectF g = shownPane->geometry();
        shown += "%" + std::to_string(*shownPane->paneID) + " " +
                 std::to_string(std::lround((g.x() - c.x()) / shownPane->cellWidth())) + "," +
                 std::to_string(std::lround((g.y() - c.y()) / shownPane->cellHeight())) + " " +
                 std::to_string(shownPane->term.cols()) + "x" + std::to_string(shownPane->term.rows()) + "\n";
    }
    EXPECT_EQ(shown, tmux("list-panes -F '#{pane_id} #{pane_left},#{pane_top} #{pane_width}x#{pane_height}'"));
    EXPECT_EQ(view->tabs()[size_t(view->active())]->focusedPane()->paneID,
              std::stoul(tmux("display-message -p '#{pane_id}'").substr(1)));

    // Closing the other tab kills its tmux window.
    view->closeTab(1);
    EXPECT_TRUE(waitUntil([&] { return view->tabs().size() == 1; }));
    EXPECT_EQ(lines(tmux("list-windows")), 1u);
}

// The end of tmux closes the window, saying first what happened: the server or the session
// ended, or another client detached this one.
TEST_F(GlassViewTmux, TheEndOfTmuxIsSaidAndClosesTheWindow)
{
    ASSERT_TRUE(shown());
    auto said = [&](const char* text) {
        return view->reconnectOverlay() && view->reconnectOverlay()->isVisible() &&
               view->reconnectOverlay()->lines().join(' ').contains(QLatin1String(text));
    };
    tmux("kill-server");
    EXPECT_TRUE(waitUntil([&] { return said("ended"); }));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

TEST_F(GlassViewTmux, ADetachFromElsewhereIsSaidAndClosesTheWindow)
{
    ASSERT_TRUE(shown());
    std::string client = tmux("list-clients -F '#{client_name}'");
    client.erase(client.find('\n'));
    tmux("detach-client -t " + client);
    EXPECT_TRUE(waitUntil([&] {
        return view->reconnectOverlay() && view->reconnectOverlay()->lines().join(' ').contains(QLatin1String("detached this window"));
    })) << (view->reconnectOverlay() ? view->reconnectOverlay()->lines().join('|').toStdString() : "");
    EXPECT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(lines(tmux("list-sessions")), 1u) << "the session stays";
}

// A select-pane from the tmux side moves the keyboard focus here at once, and a first Ctrl+B
// typed into a tmux pane says once that tmux's commands are this window's keys.
TEST_F(GlassViewTmux, SelectPaneFromTmuxIsFollowedAndCtrlBIsExplained)
{
    ASSERT_TRUE(shown());
    window->activateWindow();
    tmux("split-window -h");
    ASSERT_TRUE(waitUntil([&] { return view->tabs()[0]->panes.size() == 2; }));
    for (const char* target : {":.0", ":.1", ":.0"}) {
        tmux(std::string("select-pane -t ") + target);
        const size_t index = target[2] == '0' ? 0 : 1;
        EXPECT_TRUE(waitUntil([&] { return view->tabs()[0]->focusIndex() == int(index); })) << target;
    }
    TerminalView* pane = view->tabs()[0]->focusedPane();
    pane->send(std::string_view("\x02"));
    EXPECT_TRUE(waitUntil([&] { return pane->notice.startsWith(QStringLiteral("Ctrl+B went to the program")); }))
        << pane->notice.toStdString();
    EXPECT_TRUE(pane->notice.contains(QStringLiteral("Ctrl+Shift+T"))) << pane->notice.toStdString();
}

TEST_F(GlassViewTmux, ASecondWindowAttachesToTheSessionThere)
{
    // The first window found no server and started a session; the next one attaches to it.
    ASSERT_TRUE(shown());
    GlassWindow second(QRect(0, 0, 800, 600));
    auto* other = new GlassView(localTmuxServer(), std::nullopt);
    second.setContentView(other);
    second.show();
    ASSERT_TRUE(waitUntil([&] { return other->link() && !other->link()->inLogin && !other->tabs().empty(); }));
    EXPECT_EQ(lines(tmux("list-sessions")), 1u);
    EXPECT_EQ(lines(tmux("list-clients")), 2u);
    other->teardown();
}

TEST_F(GlassViewTmux, TheFocusShownAndTmuxsActivePaneAgree)
{
    // Two stacked panes with the top one active in tmux: attaching keeps it active, and a click
    // makes the pane clicked tmux's active one, also when it already has the keyboard focus.
    ASSERT_TRUE(shown());
    tmux("split-window -v");
    tmux("select-pane -t :.0");
    auto activeIndex = [&] { return tmux("display -p -t : '#{pane_index}'"); };
    ASSERT_EQ(activeIndex(), "0\n");
    GlassWindow second(QRect(0, 0, 800, 600));
    auto* other = new GlassView(localTmuxServer(), std::nullopt);
    second.setContentView(other);
    second.show();
    second.activateWindow();
    ASSERT_TRUE(waitUntil([&] {
        return other->link() && !other->link()->inLogin && !other->tabs().empty() && other->tabs()[0]->panes.size() == 2;
    }));
    orvane::testing::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(activeIndex(), "0\n");
    EXPECT_EQ(other->tabs()[0]->focusIndex(), 0);

    auto click = [&](int index) {
        TerminalView* pane = other->tabs()[0]->panes[size_t(index)];
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, pane->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, pane->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &release);
    };
    for (const int index : {1, 0, 0, 1, 1, 0}) {
        // tmux changes the active pane behind our back first, so every click has work to do.
        tmux(std::string("select-pane -t :.") + (index ? "0" : "1"));
        click(index);
        EXPECT_TRUE(waitUntil([&] { return activeIndex() == std::to_string(index) + "\n"; })) << "clicked " << index;
        EXPECT_EQ(other->tabs()[0]->focusIndex(), index);
    }
    other->teardown();
}

TEST_F(GlassViewTmux, SessionListSwitchesCreatesAndKills)
{
    ASSERT_TRUE(shown());
    view->showSessions();
    ASSERT_TRUE(view->picker());
    EXPECT_TRUE(view->sessionsOpen());
    ASSERT_TRUE(waitUntil([&] { return view->picker()->items.size() == 1; }));
    EXPECT_EQ(view->picker()->heading, "Sessions on Local tmux");
    EXPECT_TRUE(view->picker()->items[0].detail.startsWith("1 window, 1 attached, just now"))
        << view->picker()->items[0].detail.toStdString();

    // A name with a blank is refused; a good one is created and switched to.
    view->askText = [](const QString&, const QString&, const QString&) { return std::optional<std::string>("build 2"); };
    view->picker()->onAdd();
    EXPECT_TRUE(view->picker());
    view->askText = [](const QString&, const QString&, const QString&) { return std::optional<std::string>("build-2"); };
    view->picker()->onAdd();
    EXPECT_FALSE(view->picker());
    ASSERT_TRUE(waitUntil([&] { return view->link()->sessionName == "build-2"; }));
    EXPECT_EQ(lines(tmux("list-sessions")), 2u);

    // The list marks the current session; switching back and killing the other.
    view->showSessions();
    ASSERT_TRUE(waitUntil([&] { return view->picker() && view->picker()->items.size() == 2; }));
    int current = -1, other = -1;
    for (int i = 0; i < 2; ++i)
        (view->picker()->items[size_t(i)].title.endsWith(" \u25CF") ? current : other) = i;
    ASSERT_GE(current, 0);
    ASSERT_GE(other, 0);
    EXPECT_EQ(view->picker()->items[size_t(current)].title, "build-2 \u25CF");
    view->picker()->onChoose(other);
    ASSERT_TRUE(waitUntil([&] { return view->link()->sessionName != "build-2"; }));
    view->showSessions();
    ASSERT_TRUE(waitUntil([&] { return view->picker() && view->picker()->items.size() == 2; }));
    for (int i = 0; i < 2; ++i)
        if (view->link()->sessions[size_t(i)].name == "build-2")
            view->picker()->onDelete(i);
    EXPECT_TRUE(waitUntil([&] { return lines(tmux("list-sessions")) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return view->picker() && view->picker()->items.size() == 1; }));
}

// A session id from the list goes into switch-client and kill-session only in tmux's own form.
TEST_F(GlassViewTmux, SessionIdsFromTheListAreCheckedBeforeUse)
{
    ASSERT_TRUE(shown());
    view->showSessions();
    ASSERT_TRUE(waitUntil([&] { return view->picker() && view->picker()->items.size() == 1; }));
    view->link()->sessions[0].id += " ; kill-server";
    const auto choose = view->picker()->onChoose, remove = view->picker()->onDelete;
    choose(0);
    remove(0);
    // Commands run in order: once the new tab shows, anything sent before it has been run.
    view->newTab();
    ASSERT_TRUE(waitUntil([&] { return closed || view->tabs().size() == 2; }));
    EXPECT_FALSE(closed);
    EXPECT_EQ(lines(tmux("list-sessions")), 1u);
}

// tmux expands formats in a new window name: "#" goes out as "##" so the name stays as typed.
TEST_F(GlassViewTmux, RenamedTabsKeepTheirHashes)
{
    ASSERT_TRUE(shown());
    view->askText = [](const QString&, const QString&, const QString&) {
        return std::optional<std::string>("a#{session_name}#S #(echo x) 'q'");
    };
    view->renameTab();
    const std::string name = "a#{session_name}#S #(echo x) q";
    EXPECT_TRUE(waitUntil([&] { return tmux("display-message -p -t @0 '#{window_name}'") == name + "\n"; }))
        << tmux("display-message -p -t @0 '#{window_name}'");
    EXPECT_TRUE(waitUntil([&] { return view->tabs()[0]->name == name; }));
}

namespace {

// The far side of a tmux window played by the test, so that it can send what a hostile server
// would, and end the stream in the same turn as its last line.
class ScriptedTransport : public ByteTransport {
public:
    void start(int, int) override {}
    void write(std::span<const uint8_t> bytes) override { written.append(bytes.begin(), bytes.end()); }
    void resize(int, int) override {}
    void stop() override { stopped = true; }

    void serve(std::string_view text)
    {
        if (onData)
            onData(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    void close()
    {
        if (auto closing = onClose)
            closing();
    }

    std::string written;
    bool stopped = false;
};

class GlassViewHostileTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A tmux server entry whose session name is refused starts no transport of its own.
        setenv("ORVANE_SESSION", "no session", 1);
        window = new GlassWindow(QRect(0, 0, 900, 600));
        view = new GlassView(Server{"hostile", "127.0.0.1", false, 0, true}, std::nullopt);
        unsetenv("ORVANE_SESSION");
        window->setContentView(view);
        window->onClose = [this] { closed = true; };
        view->attachTmux(transport, Server{"hostile", "127.0.0.1", false, 0, true}, "s");
        window->show();
    }
    void TearDown() override { delete window; }

    // Control mode with one window of one pane, as tmux would start it, with the pane's snapshot.
    void showSession()
    {
        transport->serve("\x1bP1000p%begin 1 1 1\nREADY\n%end 1 1 1\n%begin 1 2 1\n%end 1 2 1\n"
                         "%begin 1 3 1\nW|@1|0|1|abcd,80x24,0,0,5|w\n%end 1 3 1\n"
                         "%begin 1 4 1\nP|@1|%5|1|0|0\n%end 1 4 1\n"
                         "%begin 1 5 1\nR|%5|@1|1|0|0|80|24|2|0|1|0|0|0|0|0|0|0|1|0|0|0|0|0||0|23|0\n%end 1 5 1\n" +
                         ("%begin 1 6 1\n$ \n" + std::string(23, '\n') + "%end 1 6 1\n%begin 1 7 1\n%end 1 7 1\n"));
    }
    static std::string screen(const TerminalView* pane)
    {
        std::string s;
        for (int r = 0; r < pane->term.rows(); ++r)
            s += pane->term.rowText(r);
        return s;
    }
    static size_t count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    GlassWindow* window = nullptr;
    GlassView* view = nullptr;
    bool closed = false;
};

}  // namespace

TEST_F(GlassViewHostileTmux, ExitAndTheEndOfTheStreamInOneTurnCloseOnce)
{
    TerminalView* login = view->link()->first;
    transport->serve("\x1bP1000p%exit\n");
    transport->close();
    ASSERT_TRUE(waitUntil([&] { return view->link()->closed; }));
    orvane::testing::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(count(screen(login), "[Connection closed."), 1u) << screen(login);
    EXPECT_FALSE(closed);
}

TEST_F(GlassViewHostileTmux, ARepliesFloodEndsTheConnectionWithAMessage)
{
    showSession();
    ASSERT_TRUE(waitUntil([&] { return !view->link()->inLogin; }));
    TerminalView* pane = view->tabs()[0]->panes[0];
    ASSERT_EQ(pane->paneID, 5u);

    std::string flood = "%begin 1 9 1\n";
    for (size_t i = 0; i <= TmuxControlClient::kMaxBlockLines; ++i)
        flood += "x\n";
    transport->serve(flood);
    ASSERT_TRUE(waitUntil([&] { return view->link()->closed; }));
    EXPECT_TRUE(transport->stopped);
    std::string shown = screen(pane);
    EXPECT_EQ(count(shown, "[tmux sent a reply of more than 100000 lines or 64 MiB, so the connection was ended.]"),
              1u)
        << shown;
    EXPECT_EQ(count(shown, "[Connection closed."), 1u) << shown;

    // Nothing more goes out or comes in; the window stays until it is closed.
    const size_t written = transport->written.size();
    transport->serve("%end 1 9 1\n%output %5 late\n%window-add @2\n");
    pane->send(std::string_view("ls\r"));
    view->newTab();
    transport->close();
    orvane::testing::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(transport->written.size(), written);
    EXPECT_EQ(screen(pane), shown);
    EXPECT_FALSE(closed);
    view->closeFocused();
    EXPECT_TRUE(closed);
}

// A layout whose pane claims 2,000,000,000 columns gives a pane of at most kMaxPaneCells.
TEST_F(GlassViewHostileTmux, HugePanesAreClamped)
{
    transport->serve("\x1bP1000p%begin 1 1 1\nREADY\n%end 1 1 1\n%begin 1 2 1\n%end 1 2 1\n"
                     "%begin 1 3 1\nW|@1|0|1|abcd,2000000000x24,0,0,5|huge\n%end 1 3 1\n"
                     "%begin 1 4 1\nP|@1|%5|1|0|0\n%end 1 4 1\n");
    ASSERT_TRUE(waitUntil([&] { return !view->link()->inLogin; }));
    const TerminalView* pane = view->tabs()[0]->panes[0];
    EXPECT_EQ(pane->term.cols(), kMaxPaneCells);
    EXPECT_EQ(pane->term.rows(), 24);
}

// Closing a tmux tab or pane kills it in tmux, so it asks first while a program other than the
// shell runs there, naming it (tmux says which); an idle shell closes at once. The window's own
// close only detaches and never asks.
TEST_F(GlassViewTmux, ClosingATmuxTabOrPaneAsksWhileAProgramRuns)
{
    ASSERT_TRUE(shown());
    std::vector<QString> asked;
    bool agree = false;
    view->confirmClose = [&](const QString& question) {
        asked.push_back(question);
        return agree;
    };
    view->newTab();
    ASSERT_TRUE(waitUntil([&] { return view->tabs().size() == 2 && view->tabs()[1]->focusedPane(); }));
    TerminalView* busy = view->tabs()[1]->focusedPane();
    busy->send(std::string_view("sleep 300\r"));
    ASSERT_TRUE(waitUntil([&] { return tmux("list-panes -a -F '#{pane_current_command}'").find("sleep") != std::string::npos; }));

    view->closeTab(1);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked[0], QStringLiteral("sleep is still running in this tab. Close it?"));
    orvane::testing::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(lines(tmux("list-windows")), 2u) << "refused: the window stays";

    view->closeFocused();  // the pane of that tab, the only one in it
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1], QStringLiteral("sleep is still running in this pane. Close it?"));
    agree = true;
    view->closeTab(1);
    EXPECT_TRUE(waitUntil([&] { return lines(tmux("list-windows")) == 1 && view->tabs().size() == 1; }));
    EXPECT_EQ(asked.size(), 3u);

    // An idle shell goes without a question.
    view->splitPane();
    ASSERT_TRUE(waitUntil([&] { return lines(tmux("list-panes")) == 2 && view->tabs()[0]->panes.size() == 2; }));
    view->closeFocused();
    EXPECT_TRUE(waitUntil([&] { return lines(tmux("list-panes")) == 1; }));
    EXPECT_EQ(asked.size(), 3u);
}

// Which of tmux's answers count as a program, for the question.
TEST(TmuxPrograms, ShellsAreIdleAndNamesPrintable)
{
    EXPECT_EQ(tmuxPrograms({"bash|/bin/bash", "zsh|/usr/bin/zsh", "-sh|/bin/sh", "myshell|/opt/myshell", "|/bin/sh"}),
              std::vector<std::string>{});
    EXPECT_EQ(tmuxPrograms({"vim|/bin/bash", "htop|/bin/bash", "vim|/bin/bash", "bash|/bin/bash"}),
              (std::vector<std::string>{"vim", "htop"}));
    EXPECT_EQ(tmuxPrograms({"ev\x1b[31mil\n|/bin/sh"}).size(), 1u);
    EXPECT_EQ(tmuxPrograms({"ev\x1b[31mil\n|/bin/sh"})[0].find('\x1b'), std::string::npos);
}

// A key typed in copy mode before tmux has listed the mode's bindings waits for them: "t" would
// otherwise reach tmux as a key whose binding opens a prompt on this client, which cannot answer
// it, and every later command of the window would wait behind it.
TEST_F(GlassViewHostileTmux, KeysInAModeWaitForItsBindings)
{
    showSession();
    ASSERT_TRUE(waitUntil([&] { return !view->link()->inLogin; }));
    TerminalView* pane = view->tabs()[0]->panes[0];
    // Whatever the window asked so far is answered (empty).
    auto answerAll = [&] {
        for (int n = 100; n < 120 && view->link()->client->oldestWait(std::chrono::steady_clock::now()) !=
                                         std::chrono::steady_clock::duration{}; ++n)
            transport->serve("%begin 1 " + std::to_string(n) + " 1\n%end 1 " + std::to_string(n) + " 1\n");
        transport->written.clear();
    };
    answerAll();
    transport->serve("%pane-mode-changed %5\n");
    ASSERT_TRUE(waitUntil([&] { return transport->written.find("pane_in_mode") != std::string::npos; }));
    transport->serve("%begin 1 8 1\n%5|1|copy-mode|emacs\n%end 1 8 1\n");
    ASSERT_TRUE(waitUntil([&] { return transport->written.find("list-keys -T copy-mode\n") != std::string::npos; }))
        << transport->written;
    ASSERT_TRUE(pane->notice.startsWith(QStringLiteral("tmux copy mode"))) << pane->notice.toStdString();

    transport->written.clear();
    pane->send(std::string_view("tx"));
    orvane::testing::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(transport->written, "") << "nothing goes before the bindings are known";

    transport->serve("%begin 1 9 1\n"
                     "bind-key -T copy-mode t command-prompt -1 -p \"(jump to forward)\" { send-keys -X jump-to-forward \"%%\" }\n"
                     "%end 1 9 1\n%begin 1 10 1\n0|100\n%end 1 10 1\n");
    EXPECT_TRUE(waitUntil([&] { return transport->written.find("jump-to-forward") != std::string::npos; }))
        << transport->written;
    EXPECT_EQ(transport->written.find("send-keys -t %5 t"), std::string::npos) << transport->written;
    EXPECT_TRUE(pane->notice.startsWith(QStringLiteral("tmux copy mode"))) << pane->notice.toStdString();

    // A table tmux will not list leaves the keys held for it to go as typed.
    answerAll();
    transport->serve("%pane-mode-changed %5\n");
    ASSERT_TRUE(waitUntil([&] { return transport->written.find("pane_in_mode") != std::string::npos; }));
    transport->serve("%begin 1 11 1\n%5|1|copy-mode|vi\n%end 1 11 1\n");
    ASSERT_TRUE(waitUntil([&] { return transport->written.find("list-keys -T copy-mode-vi") != std::string::npos; }));
    pane->send(std::string_view("q"));
    orvane::testing::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(transport->written.find("send-keys"), std::string::npos) << transport->written;
    transport->serve("%begin 1 12 1\nunknown table\n%error 1 12 1\n");
    EXPECT_TRUE(waitUntil([&] { return transport->written.find("send-keys -t %5 q") != std::string::npos; }))
        << transport->written;
}
