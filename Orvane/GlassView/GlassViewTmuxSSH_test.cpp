// A window attached over the system ssh program (a real sshd on 127.0.0.1) to a real tmux
// session made beforehand with three panes and some history: the tab must keep showing what
// tmux shows while the layout changes, from the window and from outside.
#include "GlassView.h"
#include "GlassWindow.h"
#include "TabVersusTmux.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::SshServer;
using orvane::testing::SshServerOptions;
using orvane::testing::waitUntil;

namespace {

class TmuxOverSSH : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (view)
            view->teardown();
        delete window;
        unsetenv("ORVANE_SSH");
        unsetenv("ORVANE_SESSION");
    }

    // tmux on the far side of the ssh server: its socket folder, its home, a plain shell.
    std::string tmux(const std::string& args)
    {
        std::string out;
        orvane::testing::runCommand("env -u ENV HOME=" + server->dir() + "/home SHELL=/bin/sh TMUX_TMPDIR=" +
                                        server->tmuxTmpDir() + " tmux " + args + " 2>&1",
                                    &out);
        return out;
    }
    TmuxCommand command()
    {
        return [this](const std::string& args) { return tmux(args); };
    }

    // The session as a user left it: two panes side by side, the right one split again, 500
    // lines printed in the first and then a line long enough to wrap at any width the window
    // gives it; then a window attaches to it over ssh.
    void attach()
    {
        server = std::make_unique<SshServer>(SshServerOptions{.passwordLogin = false, .privateHome = true});
        ASSERT_TRUE(server->running()) << server->error();
        setenv("ORVANE_SSH", server->sshWrapper().c_str(), 1);
        setenv("ORVANE_SESSION", "e2e", 1);
        ASSERT_EQ(tmux("-f /dev/null new-session -d -s e2e -x 120 -y 40"), "");
        tmux("split-window -h -t e2e:0.0");
        tmux("split-window -v -t e2e:0.1");
        tmux("send-keys -t e2e:0.0 'seq -f \"line %g\" 500; for i in $(seq 20); do printf \"wrapped-%02d \" $i; done; "
             "echo' Enter");
        tmux("send-keys -t e2e:0.1 'echo right-top' Enter");
        tmux("send-keys -t e2e:0.2 'echo right-bottom' Enter");
        ASSERT_TRUE(waitUntil([&] {
            return tmux("capture-pane -p -J -t e2e:0.0").find("wrapped-20 \n") != std::string::npos &&
                   tmux("capture-pane -p -t e2e:0.2").find("\nright-bottom") != std::string::npos;
        }, std::chrono::seconds(90))) << tmux("capture-pane -p -J -t e2e:0.0") << tmux("capture-pane -p -t e2e:0.2");
        tmux("select-pane -t e2e:0.0");
        first = unsigned(std::stoul(tmux("display -p -t e2e:0.0 '#{pane_id}'").substr(1)));

        window = new GlassWindow(QRect(0, 0, 1000, 700));
        view = new GlassView(Server{"loopback", server->target(), true, 0, true}, std::nullopt);
        window->setContentView(view);
        window->show();
        ASSERT_TRUE(waitUntil(
            [&] {
                return view->link() && !view->link()->inLogin && !view->tabs().empty() &&
                       view->tabs()[0]->panes.size() == 3;
            },
            std::chrono::seconds(30)));
    }

    // Waits until the tab shows what tmux shows; a failure says after which step and how they differ.
    void expectSameAsTmux(const std::string& step, bool screens)
    {
        std::string differences;
        const bool same = waitUntil(
            [&] {
                differences = tabDifferences(*view, command(), TmuxComparison{"e2e:", screens});
                return differences.empty();
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(same) << "after " << step << ":\n" << differences;
    }

    void click(TerminalView* pane)
    {
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, pane->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(pane, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, pane->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(pane, &release);
    }

    TerminalView* shownPane(unsigned id)
    {
        for (const auto& pane : view->tabs()[size_t(view->active())]->panes)
            if (pane && pane->paneID == id)
                return pane;
        return nullptr;
    }

    // Split, two divider drags, zoom (shown zoomed only with `zoom`), closing a pane from the
    // window, and a window resize, comparing the tab with tmux after each.
    void walkThroughChanges(bool screens, bool zoom)
    {
        attach();
        if (HasFatalFailure())
            return;
        expectSameAsTmux("attaching", screens);

        // Splits, drags and zoom come from outside: tmux's own commands change the window.
        const std::string split = tmux("split-window -v -P -F '#{pane_id}' -t %" + std::to_string(first));
        const unsigned added = unsigned(std::stoul(split.substr(1)));
        expectSameAsTmux("a split below the first pane", screens);

        tmux("resize-pane -t %" + std::to_string(first) + " -x 30");
        expectSameAsTmux("dragging the divider beside the first pane", screens);
        tmux("resize-pane -t %" + std::to_string(first) + " -y 12");
        expectSameAsTmux("dragging the divider below the first pane", screens);

        tmux("resize-pane -Z -t %" + std::to_string(added));
        ASSERT_EQ(tmux("display -p -t e2e: '#{window_zoomed_flag}'"), "1\n");
        if (zoom)
            expectSameAsTmux("zooming the new pane", screens);
        else
            orvane::testing::spin(std::chrono::milliseconds(300));
        tmux("resize-pane -Z -t %" + std::to_string(added));
        expectSameAsTmux("zooming back out", screens);

        // The window closes the pane it focuses: the new one, chosen with a click.
        ASSERT_TRUE(waitUntil([&] { return shownPane(added) != nullptr; }));
        click(shownPane(added));
        ASSERT_TRUE(waitUntil([&] { return tmux("display -p -t e2e: '#{pane_id}'") == split; }));
        view->closeFocused();
        ASSERT_TRUE(waitUntil([&] { return tmux("list-panes -t e2e: -F '#{pane_id}'").find(split) == std::string::npos; }));
        EXPECT_EQ(tmux("list-windows -t e2e -F x"), "x\n");
        expectSameAsTmux("closing a pane from the window", screens);

        const std::string before = tmux("display -p -t e2e: '#{window_width}x#{window_height}'");
        window->resize(760, 520);
        ASSERT_TRUE(waitUntil([&] { return tmux("display -p -t e2e: '#{window_width}x#{window_height}'") != before; }))
            << "tmux's window stayed " << before;
        expectSameAsTmux("resizing the window", screens);
    }

    // Started by attach(), after any skip.
    std::unique_ptr<SshServer> server;
    GlassWindow* window = nullptr;
    GlassView* view = nullptr;
    unsigned first = 0;  // the pane with the 500 lines
};

}  // namespace

TEST_F(TmuxOverSSH, PanesShowTmuxsCellsAndScreensThroughSplitDragZoomCloseAndResize)
{
    walkThroughChanges(true, false);
}

TEST_F(TmuxOverSSH, AZoomedWindowShowsTheZoomedPaneAlone)
{
    walkThroughChanges(true, true);
}

TEST_F(TmuxOverSSH, AttachingBringsTheFirstPanesHistory)
{
    attach();
    if (HasFatalFailure())
        return;
    std::vector<std::string> history;
    const bool same = waitUntil([&] {
        history = tmuxHistory(command(), first);
        return !history.empty() && scrollbackLines(*view, first) == history;
    });
    ASSERT_GE(history.size(), 400u);
    EXPECT_EQ(history.back().substr(0, 5), "line ");
    EXPECT_TRUE(same) << "history here: " << scrollbackLines(*view, first).size() << " lines, in tmux "
                      << history.size();
}

// `yes` in the pane beside the one typed into, over ssh: the flooding pane is paused rather than
// holding up the stream, what is typed beside it still echoes, and Ctrl+C typed into it brings
// back tmux's own screen for every pane.
TEST_F(TmuxOverSSH, AFloodBesideTypingIsPausedAndTypingStillEchoes)
{
    attach();
    const unsigned flood = unsigned(std::stoul(tmux("display -p -t e2e:0.1 '#{pane_id}'").substr(1)));
    tmux("send-keys -t e2e:0.1 yes Enter");
    auto paused = [&] {
        const auto it = view->link()->flow.find(flood);
        return it != view->link()->flow.end() && it->second.paused;
    };
    ASSERT_TRUE(waitUntil(paused, std::chrono::seconds(30)));
    auto shows = [](const TerminalView& pane, const std::string& text) {
        for (int r = 0; r < pane.term.rows(); ++r) {
            std::string row;
            for (int c = 0; c < pane.term.cols(); ++c)
                row += char(pane.term.line(r)[size_t(c)].ch < 0x80 ? pane.term.line(r)[size_t(c)].ch : '?');
            if (row.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    TerminalView* typing = view->link()->panes.at(first);
    for (int i = 0; i < 3; ++i) {
        const std::string mark = "over-ssh-" + std::to_string(40 + i);
        typing->send("echo over-ssh-$((40+" + std::to_string(i) + "))\r");
        EXPECT_TRUE(waitUntil([&] { return shows(*typing, mark); })) << mark;
    }
    view->link()->panes.at(flood)->send(std::string_view("\x03"));
    EXPECT_TRUE(waitUntil([&] { return !paused(); }, std::chrono::seconds(10)));
    expectSameAsTmux("after Ctrl+C in the flooding pane", true);
}
