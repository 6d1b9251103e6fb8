// For window tests against a real local tmux server: a private socket folder and home, a plain
// shell, tmux's own answers beside the window, and a window bound to that server.
#pragma once

#include "GlassView.h"
#include "GlassWindow.h"

#include <QTemporaryDir>

#include <string>

#include <gtest/gtest.h>

namespace orvane::testing {

class TmuxWindowFixture : public ::testing::Test {
protected:
    // tmux's socket folder and HOME in `tmp`, /bin/sh as the shell, and no outer tmux.
    void SetUp() override;
    // Closes the window and stops the private tmux server.
    void TearDown() override;

    // Runs tmux with these arguments (quoted for /bin/sh); what it printed, errors included.
    std::string tmux(const std::string& args);
    // A window holding `content`, which it tears down on closing; `closed` records the close.
    // Not shown yet.
    void makeWindow(GlassView* content);
    // A shown window with a new view of the local tmux server: it attaches to the session there,
    // or starts one.
    void openWindow();
    // Whether the view attaches and shows a first tab with a pane, within the usual wait.
    bool shown();
    // The pane's screen, a line per row.
    static std::string screen(const TerminalView& pane);
    // Whether a row of the pane's screen shows `text`, within the usual wait.
    bool screenShows(const TerminalView& pane, const std::string& text);

    QTemporaryDir tmp;
    GlassWindow* window = nullptr;
    GlassView* view = nullptr;
    bool closed = false;
};

}  // namespace orvane::testing
