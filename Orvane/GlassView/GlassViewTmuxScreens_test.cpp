// tmux panes shown as tmux has them, against a real private tmux server: a session made before
// the window attaches (three panes, history, a wrapped line, colours, a full-screen program),
// then splits, resizes and a font change; and a pane that tmux pauses for falling behind.
#include "TestSupport.h"
#include "TmuxWindowFixture.h"
#include "UserDefaults.h"

#include <QSettings>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

class TmuxScreens : public orvane::testing::TmuxWindowFixture {
protected:
    void TearDown() override
    {
        TmuxWindowFixture::TearDown();
        QSettings(userDefaultsPath(), QSettings::IniFormat).remove(QStringLiteral("tmuxPauseAfter"));
    }
    // The window, attached to the session made beforehand.
    void open()
    {
        openWindow();
        ASSERT_TRUE(shown());
    }
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Runs a script in a pane and waits for the text it ends with.
    void run(const std::string& pane, const std::string& script, const std::string& end)
    {
        const std::string path = tmp.path().toStdString() + "/script" + pane.substr(1) + ".sh";
        std::ofstream(path) << script;
        tmux("send-keys -t " + pane + " 'sh " + path + "' Enter");
        ASSERT_TRUE(waitUntil([&] { return tmux("capture-pane -p -t " + pane).find(end) != std::string::npos; }))
            << tmux("capture-pane -p -t " + pane);
    }
    TerminalView* pane(const std::string& id) const
    {
        const auto& panes = view->link()->panes;
        const auto it = panes.find(uint32_t(std::stoul(id.substr(1))));
        return it == panes.end() ? nullptr : it->second.data();
    }
    static std::string scrollback(const TerminalView& pane)
    {
        std::string s;
        for (int n = 0; n < pane.term.scrollbackCount(); ++n)
            s += pane.term.text({n, 0}, {n, pane.term.cols() - 1}) + "\n";
        return s;
    }
    // Every pane of the session against tmux's own: its size, its screen and, outside the
    // alternate screen, its history. Empty when all agree, else what differs.
    std::string differences()
    {
        std::string out;
        const auto rows =
            lines(tmux("list-panes -s -F '#{pane_id} #{pane_width}x#{pane_height} #{alternate_on} #{history_size}'"));
        if (rows.size() != view->link()->panes.size())
            out += std::to_string(rows.size()) + " panes in tmux, " + std::to_string(view->link()->panes.size()) +
                   " shown\n";
        for (const std::string& row : rows) {
            std::istringstream fields(row);
            std::string id, size, alternate, historySize;
            fields >> id >> size >> alternate >> historySize;
            const TerminalView* shown = pane(id);
            if (!shown) {
                out += id + " not shown\n";
                continue;
            }
            const std::string ours = std::to_string(shown->term.cols()) + "x" + std::to_string(shown->term.rows());
            if (ours != size)
                out += id + " is " + ours + " here, " + size + " in tmux\n";
            const std::string want = tmux("capture-pane -p -t " + id);
            if (screen(*shown) != want)
                out += id + " screen, tmux:\n" + want + "ours:\n" + screen(*shown);
            if (alternate == "1")
                continue;
            // Without history, tmux's capture of it shows the first row of the screen instead.
            const std::string history = historySize == "0" ? "" : tmux("capture-pane -p -S - -E -1 -t " + id);
            if (scrollback(*shown) != history)
                out += id + " history: " + std::to_string(lines(history).size()) + " lines in tmux, " +
                       std::to_string(shown->term.scrollbackCount()) + " here\n";
        }
        return out;
    }
    bool same()
    {
        last = {};
        return waitUntil([&] { return (last = differences()).empty(); }, std::chrono::seconds(20));
    }

    std::string last;
};

}  // namespace

TEST_F(TmuxScreens, PanesEqualTmuxsAfterAttachSplitsAndResizes)
{
    tmux("new-session -d -s work -x 120 -y 36");
    tmux("split-window -h -t %0");
    tmux("split-window -v -t %1");
    tmux("select-pane -t %0");
    // History, a line wider than the pane, colours.
    run("%0",
        "seq 1 500\nprintf '%0150d\\n' 7\n"
        "printf '\\033[31mred\\033[m \\033[1;44mbold on blue\\033[m\\n'\n",
        "bold on blue");
    // A full-screen program over a normal screen, with its modes.
    run("%1",
        "printf 'normal screen\\n'\n"
        "printf '\\033[?1049h\\033[?1h\\033[?1002h\\033[?1006h\\033[H\\033[2Jfull screen\\n\\033[7mreverse\\033[m'\n"
        "read x\nprintf '\\033[?1049l'\n",
        "reverse");
    run("%2", "printf 'third pane\\n'\n", "third pane");

    open();
    EXPECT_TRUE(same()) << last;
    const TerminalView* first = pane("%0");
    ASSERT_TRUE(first);
    EXPECT_GT(first->term.scrollbackCount(), 400);
    const TerminalView* full = pane("%1");
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->term.inAltScreen());
    EXPECT_TRUE(full->term.appCursorKeys);
    EXPECT_EQ(full->term.mouseTracking, 1002);
    EXPECT_TRUE(full->term.mouseSGR);
    const auto screenRows = lines(screen(*first));
    const auto red = std::find_if(screenRows.begin(), screenRows.end(), [](const std::string& r) { return r.starts_with("red "); });
    ASSERT_NE(red, screenRows.end());
    const VTRow& cells = first->term.line(int(red - screenRows.begin()));
    EXPECT_EQ(cells[0].attrs.fg(), VTColor::indexed(1));
    EXPECT_TRUE(cells[4].attrs.bold);
    EXPECT_EQ(cells[4].attrs.bg(), VTColor::indexed(4));

    // A split: the new pane shows its first prompt, the pane split keeps its text.
    tmux("split-window -v -t %0");
    EXPECT_TRUE(same()) << last;
    // A divider moved by tmux, then by the window's size, then by the font.
    tmux("resize-pane -t %0 -x 30");
    EXPECT_TRUE(same()) << last;
    window->resize(760, 520);
    EXPECT_TRUE(same()) << last;
    view->changeFontSize(18);
    EXPECT_TRUE(same()) << last;
    // tmux's window fills the content area in cells of the new font.
    const int cols = int(view->content().width() / first->cellWidth());
    const int rows = int(view->content().height() / first->cellHeight());
    EXPECT_EQ(tmux("display -p -t %0 '#{window_width}x#{window_height}'"),
              std::to_string(cols) + "x" + std::to_string(rows) + "\n");

    // The full-screen program ends: the normal screen behind it is tmux's.
    tmux("send-keys -t %1 Enter");
    EXPECT_TRUE(waitUntil([&] { return !pane("%1")->term.inAltScreen(); }));
    EXPECT_TRUE(same()) << last;
}

// A pane running `yes` beside the pane typed into, in the same tab: the flooding pane is paused
// (its output would hold up every echo behind it) and its screen taken afresh while it is shown,
// never marked as waiting for a look; typing still echoes at once; Ctrl+C typed into the
// flooding pane resumes it and shows tmux's screen, prompt included, and its scrollback comes
// back from tmux once it is calm. A pane paused while its tab is hidden stays paused until shown.
TEST_F(TmuxScreens, AFloodingPaneIsPausedAndLookedAtWhileTypingGoesOn)
{
    tmux("new-session -d -s work -x 120 -y 30");
    tmux("split-window -h -t work");
    tmux("new-window -d -t work");
    tmux("select-pane -t %0");
    open();
    ASSERT_TRUE(waitUntil([&] { return view->tabs().size() == 2 && pane("%0") && pane("%1") && pane("%2"); }));
    ASSERT_EQ(view->active(), 0);
    TerminalView* typing = pane("%0");
    TerminalView* flooding = pane("%1");
    tmux("send-keys -t %1 yes Enter");
    auto pausedByUs = [&](uint32_t id) {
        const auto it = view->link()->flow.find(id);
        return it != view->link()->flow.end() && it->second.paused;
    };
    ASSERT_TRUE(waitUntil([&] { return pausedByUs(1); }));
    // While paused and shown, its screen is still taken from tmux.
    EXPECT_TRUE(waitUntil([&] { return screen(*flooding).find("y\ny\ny\n") != std::string::npos; }));
    for (int i = 0; i < 5; ++i) {
        typing->send("echo typed-$((" + std::to_string(i) + "+40))\r");
        EXPECT_TRUE(screenShows(*typing, "typed-" + std::to_string(40 + i))) << screen(*typing);
    }
    EXPECT_TRUE(flooding->notice.isEmpty()) << flooding->notice.toStdString();

    flooding->send(std::string_view("\x03"));
    tmux("send-keys -t %1 'echo calm-$((6*7))' Enter");
    EXPECT_TRUE(waitUntil([&] {
        return !pausedByUs(1) && screen(*flooding) == tmux("capture-pane -p -t %1") &&
               screen(*flooding).find("calm-42") != std::string::npos;
    })) << screen(*flooding) << "tmux:\n" << tmux("capture-pane -p -t %1");
    // Calm again: what it printed while paused is in its scrollback, as in tmux's history.
    EXPECT_TRUE(waitUntil([&] { return !view->link()->flow.at(1).missed; }));
    EXPECT_TRUE(waitUntil([&] { return scrollback(*flooding).find("y\ny\ny\n") != std::string::npos; }))
        << scrollback(*flooding).substr(0, 200);
    EXPECT_TRUE(flooding->notice.isEmpty());

    // Hidden: paused and left so while its tab is not shown; shown, it is resumed.
    TerminalView* hidden = pane("%2");
    tmux("send-keys -t %2 yes Enter");
    ASSERT_TRUE(waitUntil([&] { return pausedByUs(2); }));
    tmux("send-keys -t %2 C-c");
    orvane::testing::spin(std::chrono::milliseconds(800));
    EXPECT_TRUE(pausedByUs(2)) << "a hidden pane stays paused";
    view->selectTab(1);
    EXPECT_TRUE(waitUntil([&] {
        return !pausedByUs(2) && screen(*hidden) == tmux("capture-pane -p -t %2") &&
               screen(*hidden).find("^C") != std::string::npos;
    })) << screen(*hidden) << "tmux:\n" << tmux("capture-pane -p -t %2");
}

// A pane that tmux has in copy mode (entered from outside) is marked; an arrow typed there moves
// in copy mode instead of leaving it (its bytes would be Escape, "[" and "A"); "t", whose binding
// opens a prompt tmux would put on this client and wait for, is asked here and its answer sent;
// "g" asks for a line. Keys typed before the mode's bindings are known wait for them. Nothing is
// held up: once copy mode ends, typing reaches the shell.
TEST_F(TmuxScreens, CopyModeIsMarkedAndItsPromptsAreAskedHere)
{
    tmux("new-session -d -s work -x 80 -y 24");
    open();
    ASSERT_TRUE(waitUntil([&] { return pane("%0") != nullptr; }));
    TerminalView* p = pane("%0");
    run("%0", "seq 1 1000; echo the-end\n", "the-end");
    auto inMode = [&] { return tmux("display -p -t %0 '#{pane_in_mode}'") == "1\n"; };
    tmux("copy-mode -t %0");
    ASSERT_TRUE(waitUntil([&] { return p->notice.toStdString().find("copy mode") != std::string::npos; }))
        << p->notice.toStdString();

    // Typed at once, before the mode's key bindings have arrived: "t" waits for them.
    p->send(std::string_view("t"));
    EXPECT_TRUE(waitUntil([&] { return p->notice.startsWith(QStringLiteral("(jump to forward)")); }))
        << p->notice.toStdString();
    p->send(std::string_view("e"));
    EXPECT_TRUE(waitUntil([&] { return p->notice.toStdString().find("copy mode") != std::string::npos; }));

    const std::string before = tmux("display -p -t %0 '#{copy_cursor_y}'");
    p->send(std::string_view("\x1b[A"));
    EXPECT_TRUE(waitUntil([&] { return tmux("display -p -t %0 '#{copy_cursor_y}'") != before; }));
    EXPECT_TRUE(inMode()) << "an arrow moves in copy mode";

    p->send(std::string_view("g"));
    EXPECT_TRUE(waitUntil([&] { return p->notice.startsWith(QStringLiteral("(goto line)")); }));
    p->send(std::string_view("500\r"));
    EXPECT_TRUE(waitUntil([&] { return tmux("display -p -t %0 '#{scroll_position}'") != "0\n"; }))
        << tmux("display -p -t %0 '#{scroll_position}'");
    EXPECT_TRUE(inMode());
    // tmux shows copy mode only on its own terminals: the pane is scrolled back as far, and
    // says where it is.
    const int position = std::stoi(tmux("display -p -t %0 '#{scroll_position}'"));
    EXPECT_TRUE(waitUntil([&] { return p->scrollOffset() == position; })) << p->scrollOffset() << " vs " << position;
    EXPECT_TRUE(p->notice.contains(QString::fromStdString("[" + std::to_string(position) + "/"))) << p->notice.toStdString();

    tmux("send-keys -t %0 -X cancel");
    EXPECT_TRUE(waitUntil([&] { return p->notice.isEmpty(); })) << p->notice.toStdString();
    EXPECT_EQ(p->scrollOffset(), 0);
    p->send(std::string_view("echo alive-$((6*7))\r"));
    EXPECT_TRUE(screenShows(*p, "alive-42")) << screen(*p);
    // Every command of the window had its reply.
    EXPECT_TRUE(waitUntil([&] {
        return view->link()->client->oldestWait(std::chrono::steady_clock::now()) == std::chrono::steady_clock::duration{};
    }));
}

// A tmux pane follows tmux's screen where tmux and xterm differ: a line as wide as the pane
// followed by EL keeps its last character, and emoji take the cells tmux gives them (a skin
// tone two more, a heart with VS16 one), so the letters after them stand where tmux has them.
TEST_F(TmuxScreens, ATmuxPaneShowsWhatTmuxShowsWhereXtermDiffers)
{
    tmux("new-session -d -s work -x 61 -y 12");
    open();
    ASSERT_TRUE(waitUntil([&] { return pane("%0") != nullptr; }));
    TerminalView* p = pane("%0");
    const int cols = p->term.cols();
    const std::string full(size_t(cols), 'x');
    run("%0",
        "printf '%s\\033[K\\r\\n' " + full + "\n"
        "printf 'a\\360\\237\\221\\215\\360\\237\\217\\275b\\342\\235\\244\\357\\270\\217c|\\n'\n"
        "echo done-$((6*7))\n",
        "done-42");
    EXPECT_TRUE(waitUntil([&] { return screen(*p) == tmux("capture-pane -p -t %0"); }))
        << screen(*p) << "tmux:\n" << tmux("capture-pane -p -t %0");
    EXPECT_NE(screen(*p).find(full), std::string::npos) << "the last column is kept";
    // Where "|" stands: tmux 3.3a gives a 1, the thumb 2 and its skin tone 2, b 1, the heart 1
    // (VS16 widens nothing), c 1: column 8 (xterm's rules would put it at 6).
    int bar = -1;
    for (int r = 0; r < p->term.rows() && bar < 0; ++r)
        for (int c = 0; c < p->term.cols(); ++c)
            if (p->term.line(r)[size_t(c)].ch == U'|')
                bar = c;
    EXPECT_EQ(bar, 8);
}
