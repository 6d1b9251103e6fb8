// The client against a real tmux in control mode, started through a local tmux transport
// with a private server (its own TMUX_TMPDIR and HOME).
#include "ScreenText.h"
#include "Terminal.h"
#include "TestSupport.h"
#include "TmuxControlClient.h"
#include "Transports.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace orvane;
using orvane::testing::waitUntil;
namespace ev = orvane::tmuxevent;

namespace {

class TmuxLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = tmp.path().toStdString();
        setenv("TMUX_TMPDIR", dir.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("SHELL", "/bin/sh", 1);
        unsetenv("TMUX");
    }
    // Starts the client on a new session, or attached to the one made beforehand.
    void start(bool newSession, int cols = 100, int rows = 30)
    {
        transport = std::make_shared<LocalTmuxTransport>(newSession);
        client = std::make_unique<TmuxControlClient>(
            "orvane", [t = std::weak_ptr(transport)](std::span<const uint8_t> b) {
                if (auto p = t.lock())
                    p->write(b);
            });
        client->onEvent = [this](const TmuxEvent& e) { events.push_back(e); };
        transport->onData = [this](std::span<const uint8_t> b) { client->feed(b); };
        transport->onClose = [this] {
            closed = true;
            client->finish();
        };
        if (before)
            before();
        client->setClientSize(cols, rows);
        transport->start(cols, rows);
    }
    void TearDown() override
    {
        if (transport)
            transport->stop();
        orvane::testing::runCommand("tmux kill-server 2>/dev/null");
    }

    // tmux's own answer to a command run beside the client.
    static std::string tmux(const std::string& command)
    {
        std::string out;
        orvane::testing::runCommand("tmux " + command, &out);
        return out;
    }
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // The first event of type T from `from` on that satisfies `pred`.
    template <typename T>
    const T* waitFor(std::function<bool(const T&)> pred = {}, size_t* from = nullptr)
    {
        const T* found = nullptr;
        size_t start = from ? *from : 0;
        waitUntil([&] {
            for (size_t i = start; i < events.size(); ++i) {
                if (const T* e = std::get_if<T>(&events[i]); e && (!pred || pred(*e))) {
                    found = e;
                    if (from)
                        *from = i + 1;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    QTemporaryDir tmp;
    std::function<void()> before;  // runs once the client exists, before the transport starts
    std::shared_ptr<LocalTmuxTransport> transport;
    std::unique_ptr<TmuxControlClient> client;
    std::vector<TmuxEvent> events;
    bool closed = false;
};

}  // namespace

TEST_F(TmuxLive, MirrorsARealSession)
{
    start(true);
    ASSERT_TRUE(waitFor<ev::ControlStarted>());
    size_t at = 0;
    const ev::Layout* first = waitFor<ev::Layout>({}, &at);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->windows.size(), 1u);
    ASSERT_EQ(first->windows[0].panes.size(), 1u);
    const uint32_t pane = first->windows[0].panes[0];
    EXPECT_EQ(first->fresh, (std::vector<uint32_t>{pane}));
    client->setClientSize(100, 30);

    // The new pane's screen arrives as a snapshot.
    ASSERT_TRUE(waitFor<ev::Snapshot>([&](const ev::Snapshot& s) { return s.pane == pane; }));

    // Typing reaches the shell in the pane.
    const std::string keys = "echo hi-from-$((40+2))\r";
    client->sendKeys(pane, std::span(reinterpret_cast<const uint8_t*>(keys.data()), keys.size()));
    std::string output;
    ASSERT_TRUE(waitUntil([&] {
        output.clear();
        for (const auto& e : events)
            if (const auto* o = std::get_if<ev::PaneOutput>(&e); o && o->pane == pane)
                output.append(o->bytes.begin(), o->bytes.end());
        return output.find("hi-from-42") != std::string::npos;
    })) << output;

    // A split gives a stack of two panes, the new one taken with its first prompt.
    ASSERT_TRUE(client->run("split-window -v"));
    const ev::Layout* split =
        waitFor<ev::Layout>([](const ev::Layout& l) { return !l.windows.empty() && l.windows[0].panes.size() == 2; },
                            &at);
    ASSERT_TRUE(split);
    ASSERT_EQ(split->fresh.size(), 1u);
    const uint32_t second = split->fresh[0];
    EXPECT_EQ(split->windows[0].panes[1], second);
    EXPECT_EQ(split->windows[0].focus, 1);
    ASSERT_TRUE(waitFor<ev::Snapshot>([&](const ev::Snapshot& s) { return s.pane == second; }));

    // Sessions are listed; switching renames.
    client->requestSessions(true);
    const ev::Sessions* sessions = waitFor<ev::Sessions>();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->sessions.size(), 1u);
    EXPECT_EQ(sessions->sessions[0].windows, 1);
    ASSERT_TRUE(client->run("new-session -d -s other"));
    ASSERT_TRUE(waitFor<ev::Sessions>([](const ev::Sessions& s) { return s.sessions.size() == 2; }));
    ASSERT_TRUE(client->run("switch-client -t other"));
    ASSERT_TRUE(waitFor<ev::SessionChanged>([](const ev::SessionChanged& s) { return s.name == "other"; }));
    EXPECT_EQ(client->sessionName, "other");

    // Leaving control mode ends it.
    ASSERT_TRUE(client->run("detach-client"));
    EXPECT_TRUE(waitFor<ev::Exited>());
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

namespace {

// A pane's terminal as a front end keeps it: output fed as it comes, replaced by snapshots,
// resized to tmux's size.
struct Mirror {
    uint32_t pane = 0;
    Terminal term{80, 24};
    size_t next = 0;  // the first event not applied yet

    void apply(const std::vector<TmuxEvent>& events)
    {
        for (; next < events.size(); ++next) {
            const TmuxEvent& e = events[next];
            if (const auto* s = std::get_if<ev::Snapshot>(&e); s && s->pane == pane) {
                term.resize(s->state.width, s->state.height);
                term.feed(restoreBytes(*s));
            } else if (const auto* o = std::get_if<ev::PaneOutput>(&e); o && o->pane == pane) {
                term.feed(o->bytes);
            } else if (const auto* l = std::get_if<ev::Layout>(&e)) {
                for (const PaneSize& size : l->sizes)
                    if (size.id == pane)
                        term.resize(size.cols, size.rows);
            }
        }
    }
    std::vector<std::string> screen() const
    {
        std::vector<std::string> rows;
        for (int r = 0; r < term.rows(); ++r)
            rows.push_back(term.rowText(r));
        return rows;
    }
    std::vector<std::string> history() const
    {
        std::vector<std::string> rows;
        for (int n = 0; n < term.scrollbackCount(); ++n)
            rows.push_back(term.text({n, 0}, {n, term.cols() - 1}));
        return rows;
    }
};

std::string joined(const std::vector<std::string>& rows)
{
    std::string s;
    for (const auto& r : rows)
        s += r + "\n";
    return s;
}

}  // namespace

// A session made beforehand holds history, a line longer than the pane and colours; attached at
// another size (tmux rewraps the pane), the pane rebuilt from snapshots and output shows what
// tmux shows, row by row, with the same history.
TEST_F(TmuxLive, SnapshotsGiveTmuxsScreenAndHistory)
{
    tmux("new-session -d -s work -x 40 -y 12");
    const std::string script = tmp.path().toStdString() + "/print.sh";
    ASSERT_EQ(orvane::testing::runCommand("printf '%s\\n' 'seq 1 150' 'printf \"%0100d\\\\n\" 7' "
                                          "'printf \"\\\\033[31mred\\\\033[m \\\\033[1;44mbold on blue\\\\033[m\\\\n\"' > " +
                                          script),
              0);
    tmux("send-keys -t work 'sh " + script + "' Enter");
    ASSERT_TRUE(waitUntil([&] { return tmux("capture-pane -p -t work").find("bold on blue") != std::string::npos; }));

    start(false, 60, 20);
    // At first tmux may list the pane at its old size, before it has attached this client and
    // taken its size. As a window does, its history is asked for once it is at the client's size.
    size_t at = 0;
    const ev::Layout* sized =
        waitFor<ev::Layout>([](const ev::Layout& l) { return !l.sizes.empty() && l.sizes[0].cols == 60; }, &at);
    ASSERT_TRUE(sized);
    client->requestSnapshot(sized->sizes[0].id, 1000);
    const ev::Snapshot* attached = waitFor<ev::Snapshot>(
        [](const ev::Snapshot& s) { return s.history && !s.history->empty() && s.state.width == 60; }, &at);
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->state.height, 20);
    Mirror mirror;
    mirror.pane = attached->pane;

    std::string want, got;
    const bool same = waitUntil([&] {
        mirror.apply(events);
        want = tmux("capture-pane -p -t %" + std::to_string(mirror.pane));
        got = joined(mirror.screen());
        return got == want && tmux("display -p -t %" + std::to_string(mirror.pane) + " '#{pane_width}x#{pane_height}'") ==
                                  std::to_string(mirror.term.cols()) + "x" + std::to_string(mirror.term.rows()) + "\n";
    });
    EXPECT_TRUE(same) << "tmux:\n" << want << "ours:\n" << got;
    EXPECT_EQ(mirror.term.cols(), 60);
    EXPECT_EQ(joined(mirror.history()), tmux("capture-pane -p -S - -E -1 -t %" + std::to_string(mirror.pane)));
    EXPECT_NE(got.find(std::string(60, '0')), std::string::npos) << "the long line, wrapped at 60 columns";

    // The attributes came along: red text, bold on blue.
    const auto screen = mirror.screen();
    const auto row = std::find_if(screen.begin(), screen.end(), [](const std::string& r) { return r.starts_with("red "); });
    ASSERT_NE(row, screen.end());
    const VTRow& cells = mirror.term.line(int(row - screen.begin()));
    EXPECT_EQ(cells[0].attrs.fg(), VTColor::indexed(1));
    EXPECT_TRUE(cells[4].attrs.bold);
    EXPECT_EQ(cells[4].attrs.bg(), VTColor::indexed(4));
    EXPECT_TRUE(cells[3].attrs.bg().isDefault());
}

// Without history asked for, a pane's screen still comes as a snapshot: every row, the tail of a
// wrapped line on the top row included, lands where tmux has it, and when tmux resizes the pane
// its screen is taken again.
TEST_F(TmuxLive, SnapshotsGiveTmuxsRows)
{
    tmux("new-session -d -s work -x 30 -y 8");
    const std::string script = tmp.path().toStdString() + "/print.sh";
    // A line of 75 cells whose head has scrolled off: the top row holds its wrapped tail.
    ASSERT_EQ(orvane::testing::runCommand("printf '%s\\n' 'printf \"%075d\\\\n\" 5' 'seq 1 5' > " + script), 0);
    tmux("send-keys -t work 'clear; sh " + script + "' Enter");
    ASSERT_TRUE(waitUntil([&] { return tmux("capture-pane -p -t work").find("\n5\n") != std::string::npos; }));

    start(false, 50, 10);
    Mirror mirror;
    std::string want, got;
    const bool same = waitUntil([&] {
        for (const auto& e : events)
            if (const auto* snap = std::get_if<ev::Snapshot>(&e))
                mirror.pane = snap->pane;
        mirror.apply(events);
        want = tmux("capture-pane -p -t %" + std::to_string(mirror.pane));
        got = joined(mirror.screen());
        return mirror.term.cols() == 50 && got == want;
    });
    EXPECT_TRUE(same) << "tmux:\n" << want << "ours:\n" << got;
    const size_t captures = size_t(std::count_if(events.begin(), events.end(), [](const TmuxEvent& e) {
        return std::holds_alternative<ev::Snapshot>(e);
    }));

    // tmux narrows the pane and rewraps it: a new snapshot shows the new rows.
    client->setClientSize(20, 10);
    const bool narrowed = waitUntil([&] {
        mirror.apply(events);
        want = tmux("capture-pane -p -t %" + std::to_string(mirror.pane));
        got = joined(mirror.screen());
        return mirror.term.cols() == 20 && got == want;
    });
    EXPECT_TRUE(narrowed) << "tmux:\n" << want << "ours:\n" << got;
    EXPECT_GT(std::count_if(events.begin(), events.end(),
                            [](const TmuxEvent& e) { return std::holds_alternative<ev::Snapshot>(e); }),
              captures);
}

// A full-screen program: the alternate screen with its modes, scroll region and cursor comes
// back as tmux has it, and when the program leaves, the normal screen behind it shows.
TEST_F(TmuxLive, SnapshotsGiveAFullScreenProgramsState)
{
    tmux("new-session -d -s work -x 50 -y 14");
    const std::string script = tmp.path().toStdString() + "/full.sh";
    ASSERT_EQ(orvane::testing::runCommand(
                  "printf '%s\\n' \"printf 'normal screen\\\\n'\" "
                  "\"printf '\\\\033[?1049h\\\\033[?1h\\\\033[?1002h\\\\033[?1006h\\\\033[?25l\\\\033[H\\\\033[2J'\" "
                  "\"printf 'full screen\\\\n\\\\033[7mreverse\\\\033[m\\\\033[3;9r\\\\033[5;7H'\" "
                  "'read x' \"printf '\\\\033[?1049l'\" > " +
                  script),
              0);
    tmux("send-keys -t work 'sh " + script + "' Enter");
    ASSERT_TRUE(waitUntil([&] { return tmux("capture-pane -p -t work").find("reverse") != std::string::npos; }));

    start(false, 50, 14);
    const ev::Snapshot* snapshot = waitFor<ev::Snapshot>([](const ev::Snapshot& s) { return s.state.alternate; });
    ASSERT_TRUE(snapshot);
    Mirror mirror;
    mirror.pane = snapshot->pane;
    const std::string target = " -t %" + std::to_string(mirror.pane);
    std::string want, got;
    ASSERT_TRUE(waitUntil([&] {
        mirror.apply(events);
        want = tmux("capture-pane -p" + target);
        got = joined(mirror.screen());
        return got == want;
    })) << "tmux:\n" << want << "ours:\n" << got;
    const Terminal& t = mirror.term;
    EXPECT_TRUE(t.inAltScreen());
    EXPECT_TRUE(t.appCursorKeys);
    EXPECT_EQ(t.mouseTracking, 1002);
    EXPECT_TRUE(t.mouseSGR);
    EXPECT_FALSE(t.cursorVisible);
    EXPECT_EQ(t.scrollTop(), 2);
    EXPECT_EQ(t.scrollBottom(), 8);
    EXPECT_EQ(t.cursor(), (std::pair{4, 6}));
    EXPECT_TRUE(test::cellAt(t, 1, 0).attrs.inverse);

    // The program leaves the alternate screen: what was under it is tmux's normal screen.
    client->sendKeys(mirror.pane, std::span(reinterpret_cast<const uint8_t*>("\r"), 1));
    EXPECT_TRUE(waitUntil([&] {
        mirror.apply(events);
        want = tmux("capture-pane -p" + target);
        got = joined(mirror.screen());
        return !mirror.term.inAltScreen() && got == want && got.find("normal screen") != std::string::npos;
    })) << "tmux:\n" << want << "ours:\n" << got;
}

// Flow control on tmux 3.2 and later: the client asks for pause-after; a paused pane is told
// (here paused by hand: whether a stalled client's output is still queued in tmux when it
// stops reading the pane depends on timing), and resumes on request with its screen taken
// again while its output flows on.
TEST_F(TmuxLive, APausedPaneIsToldAndResumes)
{
    before = [this] { client->setPauseAfter(1); };
    start(true);
    const ev::Layout* layout = waitFor<ev::Layout>();
    ASSERT_TRUE(layout);
    ASSERT_TRUE(tmuxVersionAtLeast(client->serverVersion(), 3, 2)) << client->serverVersion();
    ASSERT_TRUE(waitUntil([&] { return tmux("list-clients -F '#{client_flags}'").find("pause-after=1") != std::string::npos; }));
    const uint32_t pane = layout->sizes.at(0).id;
    waitFor<ev::Snapshot>();

    const std::string flood = "yes\r";
    client->sendKeys(pane, std::span(reinterpret_cast<const uint8_t*>(flood.data()), flood.size()));
    size_t at = 0;
    ASSERT_TRUE(waitFor<ev::PaneOutput>(
        [&](const ev::PaneOutput& o) {
            return o.pane == pane && std::string(o.bytes.begin(), o.bytes.end()).find("y\r\ny\r\n") != std::string::npos;
        },
        &at));
    // With pause-after on, output comes as %extended-output.
    EXPECT_TRUE(waitFor<ev::PaneOutput>([&](const ev::PaneOutput& o) { return o.pane == pane && o.ageMs > 0; }, &at));

    ASSERT_TRUE(client->run("refresh-client -A '%" + std::to_string(pane) + ":pause'"));
    ASSERT_TRUE(waitFor<ev::Paused>([&](const ev::Paused& p) { return p.pane == pane; }, &at));
    client->resumePane(pane);
    ASSERT_TRUE(waitFor<ev::Continued>([&](const ev::Continued& c) { return c.pane == pane; }, &at));
    const ev::Snapshot* again = waitFor<ev::Snapshot>([&](const ev::Snapshot& s) { return s.pane == pane; }, &at);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->history);
    EXPECT_EQ(again->state.width, 100);
    EXPECT_TRUE(waitFor<ev::PaneOutput>([&](const ev::PaneOutput& o) { return o.pane == pane; }, &at));
}

// Snapshots taken again and again while a pane prints numbered lines: tmux writes the output
// that ran before a snapshot's commands ahead of its reply, so output applied as it comes and
// each snapshot applied when it is complete lose nothing and repeat nothing, on the screen and
// in the scrollback.
TEST_F(TmuxLive, OutputAroundSnapshotsIsAppliedOnce)
{
    start(true, 60, 15);
    const ev::Layout* layout = waitFor<ev::Layout>();
    ASSERT_TRUE(layout);
    Mirror mirror;
    mirror.pane = layout->sizes.at(0).id;
    const std::string keys = "i=0; while [ $i -lt 1500 ]; do i=$((i+1)); echo line-$i; "
                             "[ $((i % 100)) = 0 ] && sleep 0.05; done; echo printed\r";
    client->sendKeys(mirror.pane, std::span(reinterpret_cast<const uint8_t*>(keys.data()), keys.size()));
    const std::string target = " -t %" + std::to_string(mirror.pane);
    int snapshots = 0;
    ASSERT_TRUE(waitUntil([&] {
        client->requestSnapshot(mirror.pane, std::nullopt);
        ++snapshots;
        mirror.apply(events);
        return tmux("capture-pane -p" + target).find("\nprinted\n") != std::string::npos;
    }, std::chrono::seconds(30)));
    EXPECT_GT(snapshots, 5);
    std::string want, got;
    EXPECT_TRUE(waitUntil([&] {
        mirror.apply(events);
        want = tmux("capture-pane -p" + target);
        got = joined(mirror.screen());
        return got == want;
    })) << "tmux:\n" << want << "ours:\n" << got;
    EXPECT_EQ(joined(mirror.history()), tmux("capture-pane -p -S - -E -1" + target));
}

// A zoom comes with the listing after tmux's %layout-change: the zoomed pane at the whole window,
// the others where they were, sizes as tmux lists them; the zoom's end brings the tree back.
TEST_F(TmuxLive, AZoomedPaneComesWithTheListing)
{
    start(true, 80, 24);
    ASSERT_TRUE(waitFor<ev::Layout>());
    tmux("split-window -h");
    tmux("split-window -v");
    size_t at = 0;
    auto listed = [&](bool zoomed) {
        return waitFor<ev::Layout>(
            [&](const ev::Layout& l) {
                return l.windows.size() == 1 && l.windows[0].panes.size() == 3 && l.windows[0].zoomed.has_value() == zoomed;
            },
            &at);
    };
    auto sizes = [](const ev::Layout& l) {
        std::string s;
        for (size_t i = 0; i < l.windows[0].panes.size(); ++i) {
            const WinView& w = l.windows[0];
            const CellRect c = w.panes[i] == w.zoomed ? w.layout.cells : *paneCells(w.layout, w.panes[i]);
            s += "%" + std::to_string(l.windows[0].panes[i]) + " " + std::to_string(c.x) + "," + std::to_string(c.y) +
                 " " + std::to_string(c.cols) + "x" + std::to_string(c.rows) + "\n";
        }
        return s;
    };
    const std::string format = "list-panes -F '#{pane_id} #{pane_left},#{pane_top} #{pane_width}x#{pane_height}'";
    const ev::Layout* plain = listed(false);
    ASSERT_TRUE(plain);
    const std::string unzoomed = sizes(*plain);

    ASSERT_TRUE(client->run("resize-pane -Z"));
    const ev::Layout* zoomed = listed(true);
    ASSERT_TRUE(zoomed);
    const WinView& w = zoomed->windows[0];
    EXPECT_EQ(w.zoomed, w.panes[2]);

    EXPECT_EQ(sizes(*zoomed), tmux(format));
    EXPECT_EQ(std::count(zoomed->sizes.begin(), zoomed->sizes.end(), PaneSize{w.panes[2], 80, 24}), 1);

    ASSERT_TRUE(client->run("resize-pane -Z"));
    const ev::Layout* after = listed(false);
    ASSERT_TRUE(after);
    EXPECT_EQ(sizes(*after), unzoomed);
    EXPECT_FALSE(after->windows[0].zoomed);
}
