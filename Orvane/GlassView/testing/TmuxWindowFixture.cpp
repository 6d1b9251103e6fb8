/*
 * Sets up window tests against a private local tmux server. SetUp points tmux's socket folder and
 * HOME at a temporary folder. makeWindow or openWindow binds a window to a view of that server,
 * and the waiting helpers poll until the view or a pane shows what is expected. TearDown deletes
 * the window, then kills the server.
 */
#include "TmuxWindowFixture.h"

#include "TestSupport.h"

#include <QPointer>

#include <cstdlib>

namespace orvane::testing {

void TmuxWindowFixture::SetUp()
{
    const QByteArray dir = tmp.path().toUtf8();
    setenv("TMUX_TMPDIR", dir.constData(), 1);
    setenv("HOME", dir.constData(), 1);
    setenv("SHELL", "/bin/sh", 1);
    // Cleared so a test run from inside tmux still drives this server rather than acting as a
    // nested client.
    unsetenv("TMUX");
}

void TmuxWindowFixture::TearDown()
{
    delete window;
    tmux("kill-server");
}

std::string TmuxWindowFixture::tmux(const std::string& args)
{
    std::string out;
    // Errors are folded into the returned text.
    runCommand("tmux " + args + " 2>&1", &out);
    return out;
}

void TmuxWindowFixture::makeWindow(GlassView* content)
{
    window = new GlassWindow(QRect(0, 0, 1000, 700));
    view = content;
    window->setContentView(view);
    // The view may be gone by the time the window tears down; the QPointer then turns null and
    // nothing is called.
    window->teardown = [v = QPointer(view)] {
        if (v)
            v->teardown();
    };
    window->onClose = [this] { closed = true; };
}

void TmuxWindowFixture::openWindow()
{
    makeWindow(new GlassView(localTmuxServer(), std::nullopt));
    window->show();
}

bool TmuxWindowFixture::shown()
{
    return waitUntil([&] {
        return view->link() && !view->link()->inLogin && !view->tabs().empty() && !view->tabs()[0]->panes.empty();
    });
}

std::string TmuxWindowFixture::screen(const TerminalView& pane)
{
    std::string s;
    for (int r = 0; r < pane.term.rows(); ++r)
        s += pane.term.rowText(r) + "\n";
    return s;
}

bool TmuxWindowFixture::screenShows(const TerminalView& pane, const std::string& text)
{
    return waitUntil([&] {
        for (int r = 0; r < pane.term.rows(); ++r)
            if (pane.term.rowText(r).find(text) != std::string::npos)
                return true;
        return false;
    });
}

}  // namespace orvane::testing
