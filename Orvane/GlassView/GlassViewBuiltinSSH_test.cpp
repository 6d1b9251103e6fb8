// Windows on a server reached with the built-in SSH client, against a real sshd on 127.0.0.1:
// tmux windows and plain shells, one connection for all of them, and what a cut link does.
#include "DirectSSHTransport.h"
#include "GlassView.h"
#include "GlassWindow.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::SshServer;
using orvane::testing::SshServerOptions;
using orvane::testing::waitUntil;

namespace {

// The processes at either end of the established TCP connections to `port`: ours (this test
// process) and the server's (sshd), as `ss` lists them.
struct Ends {
    int ours = 0;
    std::vector<int> servers;
};
Ends connectionEnds(int port)
{
    Ends ends;
    std::string out;
    orvane::testing::runCommand("ss -Htnp state established '( dport = :" + std::to_string(port) + " )'", &out);
    for (size_t at = out.find("pid="); at != std::string::npos; at = out.find("pid=", at + 4))
        ends.ours += std::atoi(out.c_str() + at + 4) == getpid();
    out.clear();
    orvane::testing::runCommand("ss -Htnp state established '( sport = :" + std::to_string(port) + " )'", &out);
    for (size_t at = out.find("pid="); at != std::string::npos; at = out.find("pid=", at + 4))
        ends.servers.push_back(std::atoi(out.c_str() + at + 4));
    return ends;
}

class BuiltinSSH : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.error();
        // A home of the test's own: its ssh configuration names the key the server trusts and
        // takes the server's key on first contact.
        saved = {qgetenv("HOME"), qgetenv("SSH_AUTH_SOCK")};
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        unsetenv("SSH_AUTH_SOCK");
        const std::string ssh = home.path().toStdString() + "/.ssh";
        ASSERT_EQ(orvane::testing::runCommand("mkdir -p -m 700 '" + ssh + "'"), 0);
        orvane::testing::writeFile(ssh + "/config",
                                   "Host *\n  IdentityFile " + server.clientKey() +
                                       "\n  StrictHostKeyChecking accept-new\n  IdentityAgent none\n",
                                   0600);
        setenv("ORVANE_SSH_CLIENT", "builtin", 1);
        setenv("ORVANE_SESSION", "builtin", 1);
    }
    void TearDown() override
    {
        setenv("HOME", saved[0].constData(), 1);
        if (!saved[1].isNull())
            setenv("SSH_AUTH_SOCK", saved[1].constData(), 1);
        unsetenv("ORVANE_SSH_CLIENT");
        unsetenv("ORVANE_SESSION");
        orvane::testing::runCommand("TMUX_TMPDIR=" + server.tmuxTmpDir() + " tmux kill-server 2>/dev/null");
    }
    // Cuts every connection to the server from its side.
    void cutTheLink()
    {
        for (const int pid : connectionEnds(server.port()).servers)
            kill(pid, SIGKILL);
    }
    static std::string screen(const TerminalView& pane)
    {
        std::string s;
        for (int r = 0; r < pane.term.rows(); ++r)
            s += pane.term.rowText(r) + "\n";
        return s;
    }

    SshServer server{SshServerOptions{.passwordLogin = false, .privateHome = true}};
    QTemporaryDir home;
    std::array<QByteArray, 2> saved;
};

}  // namespace

TEST_F(BuiltinSSH, TmuxWindowsShareOneConnectionAndAttachAgainAfterACut)
{
    const Server s{"loopback", server.target(), true, 0, true};
    auto* window = new GlassWindow(QRect(0, 0, 900, 600));
    auto* view = new GlassView(s, std::nullopt);
    window->setContentView(view);
    window->show();
    auto attached = [](GlassView* v) {
        return waitUntil([&] { return v->link() && !v->link()->lost && !v->link()->inLogin; }, std::chrono::seconds(20));
    };
    ASSERT_TRUE(attached(view));
    EXPECT_TRUE(dynamic_cast<const DirectSSHTransport*>(view->link()->transport.get()));
    const std::string remote = "TMUX_TMPDIR=" + server.tmuxTmpDir() + " tmux ";
    orvane::testing::runCommand(remote + "new-window -d -t builtin -n logs");
    ASSERT_TRUE(waitUntil([&] { return view->tabs().size() == 2; }));

    // A second window on the same server: no second connection.
    auto* other = new GlassWindow(QRect(0, 0, 700, 500));
    auto* second = new GlassView(s, std::nullopt);
    other->setContentView(second);
    other->show();
    ASSERT_TRUE(attached(second));
    EXPECT_EQ(connectionEnds(server.port()).ours, 1);
    delete other;

    // The link is cut: the window says so, and attaches again by itself with its tabs.
    cutTheLink();
    ASSERT_TRUE(waitUntil([&] { return view->link()->lost; }));
    ASSERT_TRUE(attached(view));
    EXPECT_TRUE(view->link()->reattach);
    ASSERT_EQ(view->tabs().size(), 2u);
    EXPECT_EQ(view->tabs()[1]->displayTitle(), "logs");
    delete window;
}

TEST_F(BuiltinSSH, APlainShellWhoseLinkEndedConnectsAgainOnEnter)
{
    GlassView view(Server{"plain", server.target(), true, 0, false}, std::nullopt);
    view.resize(900, 600);
    view.show();
    ASSERT_EQ(view.tabs().size(), 1u);
    TerminalView* pane = view.tabs()[0]->panes[0];
    // Typed before the shell runs, a line is lost: type it until its answer shows.
    auto typeUntilShown = [&](const std::string& line, const std::string& answer) {
        return waitUntil(
            [&] {
                if (screen(*pane).find(answer) != std::string::npos)
                    return true;
                pane->send(line);
                orvane::testing::spin(std::chrono::milliseconds(300));
                return false;
            },
            std::chrono::seconds(20));
    };
    ASSERT_TRUE(typeUntilShown("echo first-$((2 * 21))\r", "first-42")) << screen(*pane);
    cutTheLink();
    ASSERT_TRUE(waitUntil([&] { return screen(*pane).find("Press Enter to connect again") != std::string::npos; }))
        << screen(*pane);
    pane->send(std::string_view("x"));  // other keys do nothing
    pane->send(std::string_view("\r"));
    EXPECT_TRUE(typeUntilShown("echo again-$((3 * 3))\r", "again-9")) << screen(*pane);
    view.teardown();
}
