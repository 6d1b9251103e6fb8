// Windows bound to tmux over the system ssh program, against a real sshd on 127.0.0.1.
#include "GlassView.h"
#include "GlassWindow.h"
#include "ReconnectOverlay.h"
#include "PTYProcess.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSettings>

#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::SshServer;
using orvane::testing::SshServerOptions;
using orvane::testing::waitUntil;

namespace {

// Each test gets its own sshd with password login off and a private home; SetUp points the
// window's ssh at that server's wrapper and names the tmux session "e2e", and TearDown removes
// both variables so later tests in the process do not inherit them.
class GlassViewSSH : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.error();
        setenv("ORVANE_SSH", server.sshWrapper().c_str(), 1);
        setenv("ORVANE_SESSION", "e2e", 1);
    }
    void TearDown() override
    {
        unsetenv("ORVANE_SSH");
        unsetenv("ORVANE_SESSION");
    }
    // Collects every row of the link's first pane, one per line, or an empty string when there is
    // no link or no first pane; the tests print it when a wait fails.
    std::string loginScreen(GlassView& v)
    {
        std::string s;
        if (TerminalView* first = v.link() ? v.link()->first.data() : nullptr)
            for (int r = 0; r < first->term.rows(); ++r)
                s += first->term.rowText(r) + "\n";
        return s;
    }

    // Built with the fixture, before SetUp runs, so SetUp can only check that it came up.
    SshServer server{SshServerOptions{.passwordLogin = false, .privateHome = true}};
};

}  // namespace

TEST_F(GlassViewSSH, KeyLoginShowsTheSessionAndIsRecorded)
{
    const Server s{"loopback", server.target(), true, 0, true};
    GlassView view(s, std::nullopt);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(view.link());
    EXPECT_TRUE(view.link()->inLogin);
    // Key login needs no input, so the login pane should give way to tmux within the 20 seconds.
    ASSERT_TRUE(waitUntil([&] { return view.link() && !view.link()->inLogin; }, std::chrono::seconds(20)))
        << loginScreen(view);
    EXPECT_EQ(view.tabs().size(), 1u);
    EXPECT_EQ(keyLoginRecord()[s.id()], true);
    // The key login is checked twice: in the record the program reads and in the settings file on
    // disk, under orvaneAuthKey keyed by the server's id.
    const QVariantMap stored =
        QSettings(userDefaultsPath(), QSettings::IniFormat).value("orvaneAuthKey").toMap();
    EXPECT_EQ(stored.value(QString::fromStdString(s.id())).toBool(), true);
    view.teardown();
}

TEST_F(GlassViewSSH, AKilledSshProcessAttachesAgainBySelf)
{
    // The window takes the view through setContentView, so deleting the window at the end also
    // removes the view.
    auto* window = new GlassWindow(QRect(0, 0, 900, 600));
    bool closed = false;
    window->onClose = [&] { closed = true; };
    auto* view = new GlassView(Server{"loopback", server.target(), true, 0, true}, std::nullopt);
    window->setContentView(view);
    window->show();
    auto attached = [&] {
        return waitUntil([&] { return view->link() && !view->link()->lost && !view->link()->inLogin; },
                         std::chrono::seconds(20));
    };
    ASSERT_TRUE(attached()) << loginScreen(*view);
    // Remote tmux commands go through the server's own tmux folder so they reach the same tmux
    // server the window is attached to.
    const std::string remote = "TMUX_TMPDIR=" + server.tmuxTmpDir() + " tmux ";
    orvane::testing::runCommand(remote + "new-window -d -t e2e -n logs");
    ASSERT_TRUE(waitUntil([&] { return view->tabs().size() == 2; }));

    // While the server cannot be reached, the window keeps trying, each time a little later,
    // and says why the last try failed.
    const std::string unreachable = server.dir() + "/ssh-unreachable";
    // Prints a refusal as ssh would and exits with 255, so every reattach attempt fails with a
    // readable reason.
    orvane::testing::writeFile(unreachable,
                               "#!/bin/sh\necho 'ssh: connect to host 127.0.0.1 port 22: Connection refused' >&2\n"
                               "exit 255\n",
                               0755);
    // Swapped before the kill so that the retries, not the live link, run the failing script.
    setenv("ORVANE_SSH", unreachable.c_str(), 1);
    const auto* ssh = dynamic_cast<const PTYProcess*>(view->link()->transport.get());
    ASSERT_TRUE(ssh && ssh->processID() > 0);
    kill(ssh->processID(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return view->link()->lost; }));
    ASSERT_TRUE(view->reconnectOverlay());
    EXPECT_EQ(view->tabs().size(), 2u);
    // A link that is both reattaching and lost means one attempt has already failed: retryAttempt_
    // is then 1 and reattachDelay(1) gives the 2 s shown, with the script's last line as the
    // reason.
    ASSERT_TRUE(waitUntil([&] { return view->link()->reattach && view->link()->lost; }));
    EXPECT_EQ(view->reconnectOverlay()->lines(),
              (QStringList{QStringLiteral("Connection lost \u2014 reconnecting in 2 s."),
                           QStringLiteral("Press a key to retry now; Ctrl+Shift+W closes."),
                           QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused")}));
    // With the real wrapper back, the next retry succeeds.
    setenv("ORVANE_SSH", server.sshWrapper().c_str(), 1);

    ASSERT_TRUE(attached());
    EXPECT_TRUE(view->link()->reattach);
    EXPECT_FALSE(view->reconnectOverlay());
    ASSERT_EQ(view->tabs().size(), 2u);
    EXPECT_EQ(view->tabs()[1]->displayTitle(), "logs");
    std::string clients;
    orvane::testing::runCommand(remote + "list-clients -F '#{session_name}'", &clients);
    // Exactly one client in e2e: the killed one is gone and the reattach added no second one.
    EXPECT_EQ(clients, "e2e\n");
    EXPECT_FALSE(closed);
    delete window;
    // Ends the remote tmux server so it does not outlive the test; its complaints are dropped.
    orvane::testing::runCommand(remote + "kill-server 2>/dev/null");
}

TEST_F(GlassViewSSH, AServerWithoutTmuxShowsTheHint)
{
    // The remote shell looks for a program that does not exist there, as on a server without tmux.
    const std::string wrapper = server.dir() + "/ssh-no-tmux";
    // ${!#} is the last argument, the remote command; the other arguments pass unchanged while
    // "tmux -CC" in the command becomes "tmux-missing -CC".
    orvane::testing::writeFile(wrapper,
                               "#!/bin/bash\n"
                               "last=\"${!#}\"\n"
                               "exec " + server.sshWrapper() + " \"${@:1:$#-1}\" \"${last//tmux -CC/tmux-missing -CC}\"\n",
                               0755);
    setenv("ORVANE_SSH", wrapper.c_str(), 1);
    auto* window = new GlassWindow(QRect(0, 0, 900, 600));
    // A name with a clipboard write and a title change: the hint shows it, inert.
    QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
    const std::string name = "box\x1b]52;c;cHduZWQ=\x07\x1b]2;pwned\x07\xc2\x9b" "2J";
    auto* view = new GlassView(Server{name, server.target(), true, 0, true}, std::nullopt);
    window->setContentView(view);
    window->show();
    // The link ends up closed without retries, since a missing tmux is taken as a failure that
    // trying again cannot mend.
    ASSERT_TRUE(waitUntil([&] { return view->link() && view->link()->closed; }, std::chrono::seconds(20)))
        << loginScreen(*view);
    std::string screen = loginScreen(*view);
    std::erase(screen, '\n');  // the hint wraps on the pane's width
    // The hint keeps the printable part of the name with its escape bytes removed.
    EXPECT_NE(screen.find("[tmux does not seem to be installed on box]52;c;cHduZWQ=]2;pwned2J. Install it there "
                          "(e.g. apt install tmux).]"),
              std::string::npos)
        << screen;
    // The clipboard and the pane title stay as they were, so none of the name's escape sequences
    // took effect.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));
    EXPECT_NE(view->link()->first->term.title, "pwned");
    EXPECT_NE(screen.find("[Connection closed. Close this window with"), std::string::npos) << screen;
    // The next close action closes the window.
    bool closed = false;
    window->onClose = [&] { closed = true; };
    // On a closed link the close action closes the whole window.
    view->closeFocused();
    EXPECT_TRUE(closed);
    delete window;
}

// Needs a real local account to log in with a password; without one the test is skipped.
TEST(GlassViewSSHPassword, ThePromptShowsInTheLoginPaneAndTheLoginIsRecorded)
{
    orvane::testing::TestUser user{"orvane-pwwin", "Glass-Harbour-17"};
    if (!user.ready())
        GTEST_SKIP() << user.error();
    SshServer server{SshServerOptions{.passwordLogin = true, .privateHome = true}};
    ASSERT_TRUE(server.running()) << server.error();
    // The account reaches its private home and tmux folder; ssh asks for the password.
    chmod(server.dir().c_str(), 0711);
    chmod((server.dir() + "/home").c_str(), 01777);
    chmod(server.tmuxTmpDir().c_str(), 01777);
    // Turns off batch mode and key login, so ssh has to ask for the password in the login pane.
    const std::string wrapper = server.dir() + "/ssh-password";
    orvane::testing::writeFile(wrapper,
                               "#!/bin/sh\nexec " + server.sshWrapper() +
                                   " -o BatchMode=no -o PubkeyAuthentication=no"
                                   " -o PreferredAuthentications=password \"$@\"\n",
                               0755);
    setenv("ORVANE_SSH", wrapper.c_str(), 1);
    setenv("ORVANE_SESSION", "pw", 1);
    const Server s{"pw", user.name + "@127.0.0.1:" + std::to_string(server.port()), true, 0, true};
    {
        GlassView view(s, std::nullopt);
        view.resize(900, 600);
        view.show();
        TerminalView* login = view.link()->first;
        auto loginShows = [&](const std::string& text) {
            for (int r = 0; r < login->term.rows(); ++r)
                if (login->term.rowText(r).find(text) != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_TRUE(waitUntil([&] { return loginShows("password:"); }, std::chrono::seconds(20)));
        // The password goes in as typed, ended by a carriage return as the Enter key sends it.
        login->send(user.password + "\r");
        ASSERT_TRUE(waitUntil([&] { return view.link() && !view.link()->inLogin; }, std::chrono::seconds(20)));
        // A password login is recorded as false, unlike the key login above.
        EXPECT_EQ(keyLoginRecord()[s.id()], false);
        view.teardown();
    }
    // The tmux server belongs to the test account, so it is killed as that user.
    orvane::testing::runCommand("su -s /bin/sh " + user.name + " -c 'TMUX_TMPDIR=" + server.tmuxTmpDir() +
                                " tmux kill-server' 2>/dev/null");
    unsetenv("ORVANE_SSH");
    unsetenv("ORVANE_SESSION");
}
