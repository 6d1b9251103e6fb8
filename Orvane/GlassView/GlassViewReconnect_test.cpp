// A tmux window whose link ends without tmux ending it attaches again by itself; tmux's
// notifications keep the tabs and the sessions list right; killing the window's own session.
// Against a real local tmux server (private TMUX_TMPDIR and HOME).
#include "ReconnectOverlay.h"
#include "TestSupport.h"
#include "TmuxWindowFixture.h"
#include "Transports.h"

#include <QApplication>
#include <QKeyEvent>

#include <csignal>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::waitUntil;

TEST(Reattach, DelaysGrowToThirtySeconds)
{
    const std::pair<int, int> cases[] = {{0, 1},  {1, 2},  {2, 4},     {3, 8}, {4, 16},
                                         {5, 30}, {6, 30}, {1000, 30}, {-1, 1}};
    for (const auto& [attempt, seconds] : cases)
        EXPECT_EQ(reattachDelay(attempt), seconds) << attempt;
}

namespace {

class GlassViewReconnect : public orvane::testing::TmuxWindowFixture {
protected:
    void SetUp() override
    {
        TmuxWindowFixture::SetUp();
        // The window attaches to work; "other" keeps the server alive without it.
        tmux("new-session -d -s other");
        tmux("new-session -d -s work");
        // A tmux server entry whose session name is refused starts no transport of its own.
        setenv("ORVANE_SESSION", "no session", 1);
        makeWindow(new GlassView(Server{"tmux", "127.0.0.1", false, 0, true}, std::nullopt));
        unsetenv("ORVANE_SESSION");
        view->attachTmux(std::make_shared<LocalTmuxTransport>(LocalTmuxTransport::Start::Attach, "work"),
                         localTmuxServer(), "local");
        window->show();
    }
    // Attached, with tmux's word on which session this client is in (until then the window
    // knows its session only by the name it asked for).
    bool attached()
    {
        return waitUntil(
            [&] {
                return view->link() && !view->link()->lost && !view->link()->inLogin && view->link()->sessionSeen &&
                       !view->tabs().empty();
            },
            std::chrono::seconds(15));
    }
    // Ends the tmux client of the window as a dropped link would: no %exit.
    void killClient()
    {
        const auto* process = dynamic_cast<const PTYProcess*>(view->link()->transport.get());
        ASSERT_TRUE(process && process->processID() > 0);
        kill(process->processID(), SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return view->link()->lost; }));
    }
    std::vector<std::string> tabNames()
    {
        std::vector<std::string> names;
        for (const auto& tab : view->tabs())
            names.push_back(tab->displayTitle());
        return names;
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        TerminalView* pane = view->tabs()[size_t(view->active())]->focusedPane();
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(pane, &event);
    }
};

}  // namespace

TEST_F(GlassViewReconnect, AKilledClientAttachesAgainWithTheSameTabs)
{
    ASSERT_TRUE(attached());
    ASSERT_EQ(view->link()->sessionName, "work");
    tmux("new-window -d -t work -n second");
    tmux("rename-window -t work:0 first");
    tmux("send-keys -t work:0 'seq -f \"row %g\" 200' Enter");
    ASSERT_TRUE(waitUntil([&] { return tabNames() == std::vector<std::string>{"first", "second"}; }));
    ASSERT_TRUE(waitUntil([&] { return tmux("capture-pane -p -t work:0").find("row 200") != std::string::npos; }));

    killClient();
    // The window stays with its tabs and says what happens.
    EXPECT_FALSE(closed);
    EXPECT_EQ(tabNames(), (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(view->reconnectOverlay());
    EXPECT_TRUE(view->reconnectOverlay()->isVisible());
    EXPECT_EQ(view->reconnectOverlay()->lines(),
              (QStringList{QStringLiteral("Connection lost \u2014 reconnecting in 1 s."),
                           QStringLiteral("Press a key to retry now; Ctrl+Shift+W closes.")}));

    // A second later it is attached again, to the same session, with the history, and typing
    // works.
    ASSERT_TRUE(attached());
    EXPECT_TRUE(view->link()->reattach);
    EXPECT_FALSE(view->reconnectOverlay());
    EXPECT_EQ(tabNames(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(tmux("list-clients -F '#{session_name}'"), "work\n");
    TerminalView* pane = view->tabs()[size_t(view->active())]->focusedPane();
    EXPECT_TRUE(waitUntil([&] { return pane->term.scrollbackCount() >= 170; })) << pane->term.scrollbackCount();
    pane->send(std::string_view("echo back-$((40+2))\r"));
    EXPECT_TRUE(waitUntil([&] { return screen(*pane).find("back-42") != std::string::npos; })) << screen(*pane);

    // A key retries at once; modifiers alone do not.
    killClient();
    press(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(view->link()->lost);
    press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(view->link()->lost);
    EXPECT_TRUE(view->link()->inLogin);
    ASSERT_TRUE(attached());
    EXPECT_EQ(tabNames(), (std::vector<std::string>{"first", "second"}));

    // Ctrl+Shift+W closes the waiting window, and nothing tries again after it.
    killClient();
    press(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(closed);
}

TEST_F(GlassViewReconnect, ASessionGoneMeanwhileEndsTheRetries)
{
    ASSERT_TRUE(attached());
    TerminalView* focused = view->tabs()[size_t(view->active())]->focusedPane();
    killClient();
    tmux("kill-session -t work");
    ASSERT_TRUE(waitUntil([&] { return view->link()->closed; }));
    const std::string shown = screen(*focused);
    EXPECT_NE(shown.find("[The session work has ended]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[Connection closed."), std::string::npos) << shown;
    EXPECT_FALSE(view->reconnectOverlay());

    // No more attempts: the window waits for its close.
    const TmuxLink* link = view->link();
    orvane::testing::spin(std::chrono::milliseconds(2500));
    EXPECT_EQ(view->link(), link);
    EXPECT_EQ(tmux("list-clients"), "");
    EXPECT_FALSE(closed);
    view->closeFocused();
    EXPECT_TRUE(closed);
}

// Each of tmux's notifications about sessions, windows and panes, caused from outside.
TEST_F(GlassViewReconnect, NotificationsKeepTabsFocusAndTheSessionListRight)
{
    ASSERT_TRUE(attached());
    view->showSessions();
    auto items = [&] {
        QStringList rows;
        if (view->picker())
            for (const PickerItem& item : view->picker()->items)
                rows << item.title + " | " + item.detail.section(QStringLiteral(", "), 0, 0);
        rows.sort();
        return rows;
    };
    ASSERT_TRUE(waitUntil([&] {
        return items() == QStringList{"other | 1 window", "work \u25CF | 1 window"};
    })) << items().join('\n').toStdString();

    tmux("rename-session -t work job");  // %session-renamed
    EXPECT_TRUE(waitUntil([&] {
        return items() == QStringList{"job \u25CF | 1 window", "other | 1 window"};
    })) << items().join('\n').toStdString();
    EXPECT_EQ(view->link()->sessionName, "job");

    tmux("new-window -d -t other");  // %unlinked-window-add
    EXPECT_TRUE(waitUntil([&] {
        return items() == QStringList{"job \u25CF | 1 window", "other | 2 windows"};
    })) << items().join('\n').toStdString();
    view->closePicker();

    tmux("rename-window -t job:0 editor");  // %window-renamed
    EXPECT_TRUE(waitUntil([&] { return tabNames() == std::vector<std::string>{"editor"}; }));
    EXPECT_EQ(view->windowTitle(), std::to_string(view->number()) + "  editor");

    tmux("new-window -d -t job -n logs");
    tmux("select-window -t job:1");  // %session-window-changed
    EXPECT_TRUE(waitUntil([&] { return view->tabs().size() == 2 && view->active() == 1; }));
    EXPECT_EQ(view->windowTitle(), std::to_string(view->number()) + "  logs");

    tmux("split-window -d -t job:1");
    tmux("select-pane -t job:1.1");  // %window-pane-changed
    EXPECT_TRUE(waitUntil([&] {
        const TabModel& tab = *view->tabs()[1];
        return tab.panes.size() == 2 && tab.focusIndex() == 1;
    }));

    tmux("switch-client -c $(tmux list-clients -F '#{client_name}') -t other");  // %session-changed
    EXPECT_TRUE(waitUntil([&] { return view->link()->sessionName == "other"; }));
    EXPECT_TRUE(waitUntil([&] { return view->tabs().size() == 2 && tabNames()[1] != "logs"; }));
}

TEST_F(GlassViewReconnect, KillingTheWindowsOwnSessionMovesItOrClosesIt)
{
    ASSERT_TRUE(attached());
    view->showSessions();
    ASSERT_TRUE(waitUntil([&] { return view->picker() && view->picker()->items.size() == 2; }));
    auto indexOf = [&](const std::string& name) {
        for (size_t i = 0; i < view->link()->sessions.size(); ++i)
            if (view->link()->sessions[i].name == name)
                return int(i);
        return -1;
    };

    // With another session the window moves there first.
    view->picker()->onDelete(indexOf("work"));
    ASSERT_TRUE(waitUntil([&] { return view->link()->sessionName == "other"; }));
    EXPECT_TRUE(waitUntil([&] { return tmux("list-sessions -F '#{session_name}'") == "other\n"; }));
    EXPECT_EQ(tmux("list-clients -F '#{session_name}'"), "other\n");
    ASSERT_TRUE(waitUntil([&] { return view->picker() && view->picker()->items.size() == 1; }));
    EXPECT_FALSE(closed);
    EXPECT_FALSE(view->link()->lost);

    // The last one goes with the window, without a word about the connection.
    view->picker()->onDelete(indexOf("other"));
    EXPECT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_FALSE(view->reconnectOverlay());
    EXPECT_FALSE(view->link() && view->link()->lost);
}
