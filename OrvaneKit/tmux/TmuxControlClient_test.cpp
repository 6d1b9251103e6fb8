// The control-mode client fed by hand: login phase, reply matching, refresh coalescing,
// notifications and the commands it sends.
#include "TmuxCommands.h"
#include "TmuxControlClient.h"

#include <gtest/gtest.h>

using namespace orvane;
namespace ev = orvane::tmuxevent;

namespace {

const std::string kWindows =
    "list-windows -F \"W|#{window_id}|#{window_index}|#{window_active}|"
    "#{window_layout}#{?window_zoomed_flag, #{window_visible_layout},}|#{window_name}\"";
const std::string kPanes = "list-panes -s -F \"P|#{window_id}|#{pane_id}|#{pane_active}|#{cursor_x}|#{cursor_y}\"";
const std::string kSessions =
    "list-sessions -F \"S|#{session_windows}|#{session_attached}|#{session_activity}|#{session_id}|#{session_name}\"";
const std::string kProbe = "display-message -p \"READY #{version}\"";

Bytes bytes(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

std::vector<Bytes> rows(std::initializer_list<std::string_view> lines)
{
    std::vector<Bytes> out;
    for (const auto l : lines)
        out.push_back(bytes(l));
    return out;
}

// The text of a reply block as tmux frames it.
std::string reply(int number, const std::vector<std::string>& lines, bool error = false)
{
    std::string text = "%begin 1700000000 " + std::to_string(number) + " 1\n";
    for (const auto& l : lines)
        text += l + "\n";
    text += (error ? "%error 1700000000 " : "%end 1700000000 ") + std::to_string(number) + " 1\n";
    return text;
}

// The command line of a pane's snapshot: its state, its screen (with history when asked for)
// and the normal screen behind an alternate one.
std::string snapshot(uint32_t pane, int history = 0)
{
    const std::string target = " -t %" + std::to_string(pane);
    return "display-message -p" + target + " \"" + std::string(kPaneStateFormat) + "\" ; capture-pane -p -e -N" +
           (history > 0 ? " -S -" + std::to_string(history) : "") + target + " ; capture-pane -p -e -N -a -q" + target;
}

// A reply block that never ends: `count` lines of `size` bytes each.
std::string endless(size_t count, size_t size)
{
    std::string text = "%begin 1700000000 9 1\n";
    const std::string line = std::string(size, 'x') + "\n";
    text.reserve(text.size() + count * line.size());
    for (size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

const ev::Exited kTooLong{"tmux sent a reply of more than 100000 lines or 64 MiB, so the connection was ended."};

// A client with everything it sends and emits recorded.
struct Harness {
    std::vector<std::string> sent;
    std::vector<TmuxEvent> events;
    TmuxControlClient client{"orvane", [this](std::span<const uint8_t> b) {
                                 std::string s(b.begin(), b.end());
                                 EXPECT_EQ(s.back(), '\n');
                                 s.pop_back();
                                 EXPECT_EQ(s.find('\n'), std::string::npos);
                                 sent.push_back(s);
                             }};
    Harness()
    {
        client.onEvent = [this](const TmuxEvent& e) { events.push_back(e); };
    }
    void feed(std::string_view s) { client.feed(s); }
    // Sends and events since the last call.
    std::vector<std::string> takeSent() { return std::exchange(sent, {}); }
    std::vector<TmuxEvent> takeEvents() { return std::exchange(events, {}); }
    void start()
    {
        feed("\x1bP1000p");
        takeSent();
        takeEvents();
    }
    void block(int number, const std::vector<std::string>& lines, bool error = false)
    {
        feed(reply(number, lines, error));
    }
    // The replies to a snapshot of a pane that is gone, as tmux 3.3a gives them: the state row
    // with every field empty, the capture fails, and the command after it never runs.
    void gone(int first)
    {
        block(first, {"R|||||||||||||||||||||||||||"});
        block(first + 1, {"can't find pane"}, true);
    }
};

}  // namespace

// The exchange after the start marker, step by step: what is fed, what goes out, what is told.
TEST(TmuxControlClient, WorkedExchange)
{
    Harness h;
    h.client.setClientSize(120, 40);
    EXPECT_TRUE(h.takeSent().empty());

    struct Step {
        std::string fed;
        std::vector<std::string> sent;
        std::vector<TmuxEvent> events;
    };
    const WinView view{1, "zsh", true, {0}, 0, PaneNode::leaf(0, {0, 0, 120, 40})};
    const std::string state = "R|%0|@1|1|0|0|120|40|2|5|1|0|0|0|0|0|0|0|1|0|0|0|0|0||0|39|0";
    std::string screen = "%begin 1 7 1\n\x1b[1mbold\x1b[0m $ \n";
    for (int row = 1; row < 40; ++row)
        screen += "\n";
    screen += "%end 1 7 1\n";
    std::vector<Bytes> rows(40);
    rows[0] = bytes("\x1b[1mbold\x1b[0m $ ");
    const std::vector<Step> steps = {
        {"\x1bP1000p",
         {kProbe, "refresh-client -C 120,40", kWindows, kPanes},
         {ev::ControlStarted{}}},
        {"%begin 1 1 0\n%end 1 1 0\n", {}, {}},
        {"%session-changed $0 main\n", {}, {ev::SessionChanged{"main", "$0"}}},
        {"%begin 1 2 1\nREADY 3.3a\n%end 1 2 1\n", {}, {}},
        {"%begin 1 3 1\n%end 1 3 1\n", {}, {}},
        // The attach command's own block can come late, among the replies: it answers none.
        {"%begin 1 30 0\n%end 1 30 0\n", {}, {}},
        {"%begin 1 4 1\nW|@1|0|1|b25f,120x40,0,0,0|zsh\n%end 1 4 1\n", {}, {}},
        {"%begin 1 5 1\nP|@1|%0|1|2|5\n%end 1 5 1\n",
         {snapshot(0), kWindows, kPanes},
         {ev::Layout{{view}, {{0, 120, 40}}, {0}, {}}}},
        // A new pane's snapshot: its state, its screen of 40 rows, no alternate screen.
        {"%begin 1 6 1\n" + state + "\n%end 1 6 1\n" + screen + "%begin 1 8 1\n%end 1 8 1\n",
         {},
         {ev::Snapshot{0, *parsePaneState(state), std::vector<Bytes>{}, rows, {}}}},
        {"%output %0 ls\\015\\012\n", {}, {ev::PaneOutput{0, bytes("ls\r\n")}}},
        // The second listing: same panes, nothing fresh, nothing captured.
        {"%begin 1 9 1\nW|@1|0|1|b25f,120x40,0,0,0|zsh\n%end 1 9 1\n%begin 1 10 1\nP|@1|%0|1|2|5\n%end 1 10 1\n",
         {},
         {ev::Layout{{view}, {{0, 120, 40}}, {}, {}}}},
        {"%exit\n", {}, {ev::Exited{}}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        h.feed(steps[i].fed);
        EXPECT_EQ(h.takeSent(), steps[i].sent) << "step " << i;
        EXPECT_EQ(h.takeEvents(), steps[i].events) << "step " << i;
    }
    EXPECT_EQ(h.client.sessionName, "main");
    EXPECT_EQ(h.client.serverVersion(), "3.3a");
    EXPECT_TRUE(h.client.inControl());
}

TEST(TmuxControlClient, MarkerSplitAcrossReads)
{
    Harness h;
    h.feed("password ok\r\n$ \x1bP1");
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::LoginOutput{bytes("password ok\r\n$ ")}}));
    h.feed("000p%begin 1 1 0\n");
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::ControlStarted{}}));
    EXPECT_TRUE(h.client.inControl());

    // A held-back start that turns out not to be the marker is shown with the next text.
    Harness g;
    g.feed("abc\x1bP1");
    g.takeEvents();
    g.feed("23 more");
    EXPECT_EQ(g.takeEvents(), (std::vector<TmuxEvent>{ev::LoginOutput{bytes("\x1bP123 more")}}));
    g.feed("\x1b");
    EXPECT_TRUE(g.takeEvents().empty());
    g.client.finish();
    EXPECT_EQ(g.takeEvents(), (std::vector<TmuxEvent>{ev::LoginOutput{bytes("\x1b")}}));
    EXPECT_TRUE(g.takeSent().empty());
}

TEST(TmuxControlClient, LoginTextMarkerAndLinesInOneChunk)
{
    Harness h;
    h.feed("Welcome\r\n\x1bP1000p%begin 1 1 0\n%end 1 1 0\n%output %3 hi\n");
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::LoginOutput{bytes("Welcome\r\n")}, ev::ControlStarted{},
                                                     ev::PaneOutput{3, bytes("hi")}}));
    EXPECT_EQ(h.takeSent().size(), 4u);
}

TEST(TmuxControlClient, BlocksBeforeReadyAreDroppedAndNumbersMustMatch)
{
    Harness h;
    h.start();
    h.block(1, {"W|@1|0|1|b25f,80x24,0,0,0|early"});  // not ready: dropped, pending untouched
    h.block(2, {"READY"}, true);                      // the probe, even as an error
    h.block(3, {});                                   // size
    // A block whose end carries another number stays open; "%begin" inside is content.
    h.feed("%begin 1 4 1\nW|@1|0|1|b25f,80x24,0,0,0|first\n%end 1 9 1\n%begin 1 5 1\n%end 1 4 1\n");
    h.block(5, {"P|@1|%0|1|0|0"});
    const auto events = h.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    const auto& layout = std::get<ev::Layout>(events[0]);
    EXPECT_EQ(layout.windows.size(), 1u);  // the rows "%end 1 9 1" and "%begin ..." did not parse
    EXPECT_EQ(layout.windows[0].name, "first");
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{snapshot(0)}));

    h.gone(6);             // a failed snapshot is dropped
    h.block(9, {"stray"});  // nothing pending: dropped
    EXPECT_TRUE(h.takeEvents().empty());
}

TEST(TmuxControlClient, RefreshesAreCoalesced)
{
    Harness h;
    h.start();  // one listing outstanding
    h.feed("%window-add @2\n%window-add @3\n%window-add @4\n%layout-change @1 x\n%unknown-thing\n");
    EXPECT_TRUE(h.takeSent().empty());
    h.block(1, {"READY"});
    h.block(2, {});
    h.block(3, {});
    h.block(4, {});
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{kWindows, kPanes}));  // exactly one more
    h.block(5, {}, true);  // a failed window listing ends the outstanding listing
    EXPECT_TRUE(h.takeSent().empty());
    h.feed("%window-close @2\n");  // so a later change lists again at once
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{kWindows, kPanes}));
    h.block(6, {}, true);
    EXPECT_TRUE(h.takeSent().empty());
}

TEST(TmuxControlClient, NewAndResizedPanesAreSnapshottedOnce)
{
    Harness h;
    h.start();
    h.block(1, {"READY"});
    h.block(2, {});
    h.block(3, {"W|@1|0|1|abcd,80x24,0,0[80x12,0,0,1,80x11,0,13,2]|w"});
    h.block(4, {"P|@1|%2|1|3|4", "P|@1|%1|0|0|0"});
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{snapshot(2), snapshot(1)}));
    const auto events = h.takeEvents();
    EXPECT_EQ(std::get<ev::Layout>(events.at(0)).fresh, (std::vector<uint32_t>{1, 2}));
    h.gone(5);
    h.gone(8);
    // Pane 2 goes away and comes back: new again. Pane 1 changes size each time, so tmux has
    // rewrapped it: its screen is taken again.
    h.feed("%layout-change @1\n");
    h.block(11, {"W|@1|0|1|b25f,80x24,0,0,1|w"});
    h.block(12, {"P|@1|%1|1|0|0"});
    h.gone(13);
    h.feed("%layout-change @1\n");
    h.block(16, {"W|@1|0|1|abcd,80x24,0,0[80x12,0,0,1,80x11,0,13,2]|w"});
    h.block(17, {"P|@1|%1|0|0|0", "P|@1|%2|1|0|0"});
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{kWindows, kPanes, snapshot(1), kWindows, kPanes, snapshot(1),
                                                     snapshot(2)}));
    h.gone(18);
    h.gone(21);
    // The same sizes again: nothing is taken.
    h.takeEvents();
    h.feed("%layout-change @1\n");
    h.block(24, {"W|@1|0|1|abcd,80x24,0,0[80x12,0,0,1,80x11,0,13,2]|w"});
    h.block(25, {"P|@1|%1|0|0|0", "P|@1|%2|1|0|0"});
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{kWindows, kPanes}));
}

TEST(TmuxControlClient, OutputLines)
{
    struct Case {
        std::string line;
        std::optional<ev::PaneOutput> output;
    } cases[] = {
        {"%output %12 a\\134b", ev::PaneOutput{12, bytes("a\\b")}},
        {"%output %12 x\\01", ev::PaneOutput{12, bytes("x\\01")}},
        {"%output %1 \\033[1m\\377\\400", ev::PaneOutput{1, bytes(std::string_view("\x1b[1m\xff\x00", 6))}},
        {"%output %1 ", ev::PaneOutput{1, {}}},
        {"%output %1 two  blanks\\", ev::PaneOutput{1, bytes("two  blanks\\")}},
        {"%output 12 x", ev::PaneOutput{2, bytes("x")}},
        {"%output %4294967295 x", ev::PaneOutput{4294967295u, bytes("x")}},
        {"%output %4294967296 x", std::nullopt},
        {"%output %1", std::nullopt},
        {"%output % x", std::nullopt},
        {"%output %1a x", std::nullopt},
        {"%output", std::nullopt},
        {"%outputs %1 x", std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        h.start();
        h.feed(c.line + "\r\n");
        const auto events = h.takeEvents();
        if (c.output)
            EXPECT_EQ(events, (std::vector<TmuxEvent>{*c.output})) << c.line;
        else
            EXPECT_TRUE(events.empty()) << c.line;
    }
}

TEST(TmuxControlClient, SessionsAndSessionChanges)
{
    Harness h;
    h.client.requestSessions(true);
    EXPECT_TRUE(h.takeSent().empty());  // not in control mode yet
    h.start();
    h.block(1, {"READY"});
    h.block(2, {});
    h.block(3, {});
    h.block(4, {});
    h.takeSent();
    h.takeEvents();
    h.client.requestSessions(true);
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{kSessions}));
    h.block(5, {"S|1|1|100|$0|old", "S|2|0|200|$1|new"});
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::Sessions{
                                  {{"$1", "new", 2, 0, 200}, {"$0", "old", 1, 1, 100}}}}));
    h.feed("%sessions-changed\n");
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{kSessions, kWindows, kPanes}));
    h.block(6, {"S|1|1|100|$0|old"}, true);  // failed: no list
    EXPECT_TRUE(h.takeEvents().empty());

    h.feed("%session-changed $3\n");  // no name: refresh only
    EXPECT_TRUE(h.takeEvents().empty());
    h.feed("%session-changed $3 name with blanks\n");
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::SessionChanged{"name with blanks", "$3"}}));
    EXPECT_EQ(h.client.sessionName, "name with blanks");
}

TEST(TmuxControlClient, CommandsAndKeys)
{
    Harness h;
    EXPECT_FALSE(h.client.run("kill-server"));
    h.client.sendKeys(1, bytes("x"));
    h.client.setClientSize(80, 24);  // the current size: nothing
    h.client.setClientSize(100, 30);
    EXPECT_TRUE(h.takeSent().empty());
    h.feed("\x1bP1000p");
    EXPECT_EQ(h.takeSent().at(1), "refresh-client -C 100,30");

    h.client.setClientSize(100, 30);
    EXPECT_TRUE(h.takeSent().empty());
    h.client.setClientSize(90, 30);
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"refresh-client -C 90,30"}));

    EXPECT_TRUE(h.client.run("select-window -t @3"));
    EXPECT_FALSE(h.client.run("rename-window x\nkill-server"));
    EXPECT_FALSE(h.client.run("rename-window x\rkill-server"));
    EXPECT_FALSE(h.client.run(""));  // an empty line detaches a control client
    EXPECT_FALSE(h.client.run(std::string_view("\0kill-server", 12)));
    EXPECT_FALSE(h.client.run(std::string_view("new-window\0kill-server", 22)));
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"select-window -t @3"}));

    // A window name is one single-quoted word, and tmux's format expansion gives back each "#".
    EXPECT_EQ(tmuxcmd::renameWindow(3, "it's #{host} #1\t;x"), "rename-window -t @3 'its ##{host} ##1;x'");
    EXPECT_EQ(tmuxcmd::renameWindow(3, "'\x01\x7f'"), std::nullopt);

    h.client.sendKeys(3, bytes("ls\r"));
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"send-keys -t %3 -H 6c 73 0d"}));
    h.client.sendKeys(3, {});
    EXPECT_TRUE(h.takeSent().empty());

    Bytes many(450);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = uint8_t(i);
    h.client.sendKeys(7, many);
    const auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 3u);
    const std::string prefix = "send-keys -t %7 -H";
    EXPECT_EQ(sent[0].size(), prefix.size() + 200 * 3);
    EXPECT_EQ(sent[1].size(), prefix.size() + 200 * 3);
    EXPECT_EQ(sent[2].size(), prefix.size() + 50 * 3);
    EXPECT_EQ(sent[0].substr(0, prefix.size() + 12), prefix + " 00 01 02 03");
    EXPECT_TRUE(sent[2].ends_with(" c0 c1"));
    EXPECT_EQ(sent[2].substr(prefix.size(), 3), " 90");  // byte 400
}

TEST(TmuxControlClient, LongLinesAreCapped)
{
    Harness h;
    h.start();
    h.block(1, {"READY"});
    std::string huge = "%output %1 ";
    huge += std::string(TmuxControlClient::kMaxLine + 1000, 'x');
    for (size_t at = 0; at < huge.size(); at += 1 << 20)
        h.feed(std::string_view(huge).substr(at, 1 << 20));
    h.feed("\n%output %1 next\n");
    const auto events = h.takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<ev::PaneOutput>(events[0]).bytes.size(), TmuxControlClient::kMaxLine - 11);
    EXPECT_EQ(std::get<ev::PaneOutput>(events[1]).bytes, bytes("next"));
}

TEST(TmuxControlClient, FinishAfterControlModeReportsTheEnd)
{
    Harness h;
    h.start();
    h.feed("%output %1 partial line without end");
    h.client.finish();
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::Exited{}}));
}

// What a hostile server can send: each row with the events and commands that may come of it.
TEST(TmuxControlClient, HostileInput)
{
    const size_t lines = TmuxControlClient::kMaxBlockLines, bytes = TmuxControlClient::kMaxBlockBytes;
    const std::string afterwards = "%end 1700000000 9 1\n%layout-change @1\n%sessions-changed\n%output %1 x\n";
    struct Case {
        std::string what;
        std::string fed;
        std::vector<TmuxEvent> events;
        std::vector<std::string> sent;
    } cases[] = {
        {"a pane of 2,000,000,000 columns",
         "%layout-change @1\n" + reply(10, {"W|@1|0|1|abcd,2000000000x24,0,0,5|big"}) + reply(11, {"P|@1|%5|1|0|0"}),
         {ev::LayoutChanged{1, "", "", ""},
          ev::Layout{{WinView{1, "big", true, {5}, 0, PaneNode::leaf(5, {0, 0, kMaxPaneCells, 24})}}, {{5, kMaxPaneCells, 24}}, {5}, {}}},
         {kWindows, kPanes, snapshot(5)}},
        {"a pane taller than its window",
         "%layout-change @1\n" + reply(10, {"W|@1|0|1|abcd,80x24,0,0[80x12,0,0,1,80x2000000000,0,13,2]|tall",
                                            "W|@2|1|0|abcd,80x24,0,0,3|fine"}) +
             reply(11, {"P|@1|%1|1|0|0", "P|@1|%2|0|0|0", "P|@2|%3|1|0|0"}),
         {ev::LayoutChanged{1, "", "", ""},
          ev::Layout{{WinView{2, "fine", false, {3}, 0, PaneNode::leaf(3, {0, 0, 80, 24})}}, {{3, 80, 24}}, {3}, {}}},
         {kWindows, kPanes, snapshot(3)}},
        {"a session id that carries a second command",
         "%sessions-changed\n" + reply(10, {"S|1|0|100|$1 ; kill-server|evil", "S|1|0|50|$2|good"}),
         {ev::Sessions{{{"$2", "good", 1, 0, 50}}}},
         {kSessions, kWindows, kPanes}},
        {"a burst of session changes, each asking for the session list",
         [] {
             std::string burst;
             for (int i = 0; i < 1000; ++i)
                 burst += "%sessions-changed\n";
             return burst + reply(10, {"S|1|0|50|$2|good"});
         }(),
         {ev::Sessions{{{"$2", "good", 1, 0, 50}}}},
         {kSessions, kWindows, kPanes, kSessions}},
        {"a reply that never ends", endless(lines + 1, 1) + afterwards, {kTooLong}, {}},
        {"a reply of more than 64 MiB", endless(bytes / (15 << 20) + 1, 15 << 20) + afterwards, {kTooLong}, {}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.start();
        h.block(1, {"READY"});
        h.block(2, {});
        h.block(3, {});
        h.block(4, {});
        h.client.requestSessions(true);
        h.block(5, {});
        h.takeSent();
        h.takeEvents();
        for (size_t at = 0; at < c.fed.size(); at += 1 << 20)
            h.feed(std::string_view(c.fed).substr(at, 1 << 20));
        EXPECT_EQ(h.takeEvents(), c.events) << c.what;
        EXPECT_EQ(h.takeSent(), c.sent) << c.what;
    }
}

// A reply block holds at most kMaxBlockLines lines and kMaxBlockBytes bytes: a capture at the
// limit (a pane's screen and its history) arrives whole, one line more ends the connection, and
// nothing is held or sent after it.
TEST(TmuxControlClient, RepliesAreBoundedInLinesAndBytes)
{
    Harness h;
    h.start();
    h.block(1, {"READY"});
    h.block(2, {});
    h.block(3, {"W|@1|0|1|abcd,80x24,0,0,1|w"});
    h.block(4, {"P|@1|%1|1|0|0"});
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{snapshot(1)}));
    h.gone(5);
    h.takeEvents();
    h.client.requestSnapshot(1, TmuxControlClient::kMaxHistory);
    h.block(8, {"R|%1|@1|1|0|0|80|24|0|0|1|0|0|0|0|0|0|0|1|0|0|0|0|0||0|23|200000"});
    h.feed("%begin 1700000000 9 1\n");
    const std::string line = std::string(TmuxControlClient::kMaxBlockBytes / TmuxControlClient::kMaxBlockLines, 'x');
    std::string text;
    for (size_t i = 0; i < TmuxControlClient::kMaxBlockLines; ++i)
        text += line + "\n";
    h.feed(text);
    h.feed("%end 1700000000 9 1\n");
    h.block(10, {});
    auto events = h.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    const auto& whole = std::get<ev::Snapshot>(events[0]);
    EXPECT_EQ(whole.screen.size(), 24u);
    EXPECT_EQ(whole.history->size(), TmuxControlClient::kMaxBlockLines - 24);

    // The same reply with one line more, fed in small pieces as a network would deliver it.
    h.feed("%layout-change @1\n");
    h.takeSent();
    h.takeEvents();
    const std::string flood = "%begin 1700000000 6 1\n" + text + "one too many\n";
    for (size_t at = 0; at < flood.size(); at += 4096)
        h.feed(std::string_view(flood).substr(at, 4096));
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{kTooLong}));
    h.feed("\n%end 1700000000 6 1\n%output %1 late\n%window-add @2\n");
    h.client.sendKeys(1, bytes("ls\r"));
    h.client.setClientSize(100, 50);
    h.client.requestSessions(true);
    EXPECT_FALSE(h.client.run("list-windows"));
    h.client.finish();
    EXPECT_TRUE(h.takeEvents().empty());
    EXPECT_TRUE(h.takeSent().empty());

    // Bytes: a few long lines reach the limit long before the line count does.
    Harness g;
    g.start();
    g.feed(endless(4, 16 << 20));
    EXPECT_TRUE(g.takeEvents().empty());
    g.feed("y\n");
    EXPECT_EQ(g.takeEvents(), (std::vector<TmuxEvent>{kTooLong}));
}

namespace {

// A client past its start: probe, size, first listing and a session list answered, sessions
// kept fresh. Nothing sent or told yet.
struct Ready : Harness {
    explicit Ready(std::string probe = "READY 3.3a")
    {
        start();
        block(1, {probe});
        block(2, {});
        block(3, {});
        block(4, {});
        client.requestSessions(true);
        block(5, {});
        takeSent();
        takeEvents();
    }
};

const std::vector<std::string> kListing = {kWindows, kPanes};
const std::string kSnapshot0 =
    "display-message -p -t %0 \"" + std::string(kPaneStateFormat) +
    "\" ; capture-pane -p -e -N -t %0 ; capture-pane -p -e -N -a -q -t %0";

}  // namespace

// Notifications as tmux 3.3a writes them (recorded from a real server), each with the events
// and the commands that come of it. Lines whose ids do not parse are told as nothing, but the
// listing they ask for still goes out.
TEST(TmuxControlClient, NotificationTranscript)
{
    const std::string layout = "820e,80x24,0,0{40x24,0,0,2,39x24,41,0,3}";
    struct Case {
        std::string line;
        std::vector<TmuxEvent> events;
        std::vector<std::string> sent;
    } cases[] = {
        {"%session-changed $0 main", {ev::SessionChanged{"main", "$0"}}, kListing},
        {"%client-session-changed client-849 $1 other", {ev::ClientSessionChanged{"client-849", "$1", "other"}},
         {kSessions}},
        {"%session-renamed $0 renamed", {ev::SessionRenamed{"$0", "renamed"}}, {kSessions}},
        {"%session-renamed old form", {ev::SessionRenamed{"", "old form"}}, {kSessions}},
        {"%session-window-changed $0 @2", {ev::SessionWindowChanged{"$0", 2}}, kListing},
        {"%window-add @2", {ev::WindowAdd{2}}, kListing},
        {"%window-pane-changed @2 %3", {ev::WindowPaneChanged{2, 3}}, kListing},
        {"%layout-change @2 " + layout + " " + layout + " *", {ev::LayoutChanged{2, layout, layout, "*"}}, kListing},
        {"%layout-change @2 " + layout + " b25f,80x24,0,0,2 -Z",
         {ev::LayoutChanged{2, layout, "b25f,80x24,0,0,2", "-Z"}},
         kListing},
        {"%window-renamed @2 with blank", {ev::WindowRenamed{2, "with blank"}}, kListing},
        {"%window-close @2", {ev::WindowClose{2}}, kListing},
        {"%unlinked-window-add @3", {ev::UnlinkedWindowAdd{3}}, {kSessions, kWindows, kPanes}},
        {"%unlinked-window-renamed @3 unl2", {ev::UnlinkedWindowRenamed{3, "unl2"}}, {}},
        // tmux 3.3a tells the close of this session's own killed window this way too.
        {"%unlinked-window-close @2", {ev::UnlinkedWindowClose{2}}, {kSessions, kWindows, kPanes}},
        {"%pane-mode-changed %0", {ev::PaneModeChanged{0}}, {}},
        {"%sessions-changed", {}, {kSessions, kWindows, kPanes}},
        {"%pause %0", {ev::Paused{0}}, {}},
        {"%continue %0", {ev::Continued{0}}, {kSnapshot0}},
        {"%extended-output %0 0 : yes | head\\015\\012", {ev::PaneOutput{0, bytes("yes | head\r\n"), 0}}, {}},
        {"%extended-output %7 1520 later words : a : b", {ev::PaneOutput{7, bytes("a : b"), 1520}}, {}},
        {"%extended-output %7 3 : ", {ev::PaneOutput{7, {}, 3}}, {}},
        {"%exit", {ev::Exited{}}, {}},
        {"%exit server exited", {ev::Exited{"", "server exited"}}, {}},
        {"%client-detached client-849", {}, {}},
        {"%subscription-changed s $0 @1 1 %1 : value", {}, {}},
        {"%linked-window-add @5", {}, kListing},
        {"%end 1797088852 289 1", {}, {}},  // no block open
        {"%", {}, {}},
        {"%window-add 2", {}, kListing},
        {"%window-add @2 ; kill-server", {}, kListing},
        {"%window-pane-changed @2 3", {}, kListing},
        {"%session-window-changed 0 @2", {}, kListing},
        {"%client-session-changed client $x name", {}, {kSessions}},
        {"%pause 0", {}, {}},
        {"%pause %0 %1", {}, {}},
        {"%continue %99999999999", {}, {}},
        {"%extended-output %0 x : y", {}, {}},
        {"%extended-output %0 5 y", {}, {}},
        {"%extended-output 0", {}, {}},
    };
    for (const auto& c : cases) {
        Ready h;
        h.feed(c.line + "\n");
        EXPECT_EQ(h.takeEvents(), c.events) << c.line;
        EXPECT_EQ(h.takeSent(), c.sent) << c.line;
    }
}

// Renames: the current session's name follows only a rename of the current session.
TEST(TmuxControlClient, SessionRenames)
{
    Ready h;
    h.feed("%session-changed $4 work\n%session-renamed $1 elsewhere\n");
    EXPECT_EQ(h.client.sessionName, "work");
    h.feed("%session-renamed $4 play\n");
    EXPECT_EQ(h.client.sessionName, "play");
}

TEST(TmuxControlClient, Versions)
{
    struct Case {
        std::string version;
        bool atLeast32;
    } cases[] = {
        {"3.3a", true}, {"3.2", true},          {"3.10", true},        {"4.0", true},   {"next-3.4", true},
        {"master", true}, {"openbsd-7.4", true}, {"3.1c", false},      {"2.9a", false}, {"openbsd-6.8", false},
        {"", false},     {"3", false},          {"3.", false},         {".2", false},   {"x3.3", false},
        {"99999.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tmuxVersionAtLeast(c.version, 3, 2), c.atLeast32) << c.version;
}

// Flow control is asked for only from tmux 3.2 on, once the version is known; a paused pane
// resumes on request, and the %continue that tmux writes inside that reply is told.
TEST(TmuxControlClient, FlowControl)
{
    struct Case {
        std::string probe;
        std::vector<std::string> sent;
    } cases[] = {
        {"READY 3.3a", {"refresh-client -f pause-after=2"}},
        {"READY 3.1c", {}},
        {"READY", {}},  // a server that did not say
    };
    for (const auto& c : cases) {
        Harness h;
        h.client.setPauseAfter(2);
        h.start();
        h.block(1, {c.probe});
        EXPECT_EQ(h.takeSent(), c.sent) << c.probe;
    }

    Ready h;
    h.client.setPauseAfter(1);
    h.client.setPauseAfter(1);
    h.client.setPauseAfter(0);
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"refresh-client -f pause-after=1", "refresh-client -f !pause-after"}));
    h.block(6, {});
    h.block(7, {});

    h.feed("%pause %3\n");
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::Paused{3}}));
    // A pane paused on request: tmux writes the %pause into the command's reply.
    ASSERT_TRUE(h.client.run("refresh-client -A '%4:pause'"));
    h.feed("%begin 1797088864 8 1\n%pause %4\n%end 1797088864 8 1\n");
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::Paused{4}}));
    h.takeSent();
    h.client.resumePane(3);
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"refresh-client -A '%3:continue'"}));
    h.feed("%begin 1797088865 9 1\n%continue %3\n%end 1797088865 9 1\n");
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::Continued{3}}));
    EXPECT_EQ(h.takeSent().size(), 1u);  // the pane's snapshot
}

// tmux may run the first commands before it has attached the client ("no current client"):
// the settings go again when the attach is told, and the panes are captured again at the size
// they then have.
TEST(TmuxControlClient, SettingsRefusedBeforeTheAttachGoAgain)
{
    Harness h;
    h.client.setClientSize(60, 20);
    h.client.setPauseAfter(1);
    h.start();
    h.block(1, {"READY 3.3a"});
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"refresh-client -f pause-after=1"}));
    h.block(2, {"no current client"}, true);
    h.block(3, {"W|@0|0|1|a75d,40x12,0,0,0|sh"});
    h.block(4, {"P|@0|%0|1|2|11"});
    h.block(5, {"no current client"}, true);
    h.gone(6);
    h.takeEvents();
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{snapshot(0)}));

    h.feed("%session-changed $0 work\n");
    h.takeEvents();
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"refresh-client -C 60,20", "refresh-client -f pause-after=1",
                                                     kWindows, kPanes}));
    h.block(9, {});
    h.block(10, {});
    h.block(11, {"W|@0|0|1|a1dd,60x20,0,0,0|sh"});
    h.block(12, {"P|@0|%0|1|2|19"});
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{snapshot(0)}));
    EXPECT_EQ(std::get<ev::Layout>(h.takeEvents().at(0)).fresh, (std::vector<uint32_t>{0}));

    // Accepted settings are not sent again.
    h.feed("%session-changed $1 other\n");
    EXPECT_EQ(h.takeSent(), kListing);
}

// A snapshot is one command line of three commands; its three replies make one event.
TEST(TmuxControlClient, Snapshots)
{
    // Two rows, two lines of history.
    const std::string state = "R|%3|@1|1|0|0|10|2|0|1|1|0|0|0|0|0|0|0|1|0|0|0|0|0||0|1|2";
    const std::string format = "\"R|#{pane_id}|#{window_id}|#{pane_active}|#{pane_left}|#{pane_top}|#{pane_width}|"
                               "#{pane_height}|#{cursor_x}|#{cursor_y}|#{cursor_flag}|#{alternate_on}|"
                               "#{alternate_saved_x}|#{alternate_saved_y}|#{keypad_cursor_flag}|#{keypad_flag}|"
                               "#{insert_flag}|#{origin_flag}|#{wrap_flag}|#{mouse_standard_flag}|"
                               "#{mouse_button_flag}|#{mouse_all_flag}|#{mouse_sgr_flag}|#{mouse_utf8_flag}|"
                               "#{bracket_paste_flag}|#{scroll_region_upper}|#{scroll_region_lower}|#{history_size}\"";
    Ready h;
    h.client.requestSnapshot(3, 1000);
    h.client.requestSnapshot(3, std::nullopt);
    h.client.requestSnapshot(4, TmuxControlClient::kMaxHistory + 1);
    EXPECT_EQ(h.takeSent(),
              (std::vector<std::string>{
                  "display-message -p -t %3 " + format + " ; capture-pane -p -e -N -S -1000 -t %3 ; " +
                      "capture-pane -p -e -N -a -q -t %3",
                  "display-message -p -t %3 " + format + " ; capture-pane -p -e -N -t %3 ; " +
                      "capture-pane -p -e -N -a -q -t %3",
                  "display-message -p -t %4 " + format + " ; capture-pane -p -e -N -S -" +
                      std::to_string(TmuxControlClient::kMaxHistory) + " -t %4 ; capture-pane -p -e -N -a -q -t %4"}));

    // History above the screen, which is the last `height` lines. The state says how many lines
    // come, so a line of the pane that reads like the end of this very reply is content.
    h.block(6, {state});
    h.block(7, {"h1", "%end 1700000000 7 1", "row 0", "row 1"});
    h.block(8, {""});
    PaneSnapshot want{3, *parsePaneState(state), rows({"h1", "%end 1700000000 7 1"}), rows({"row 0", "row 1"}), {}};
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{want}));

    // Without history; then a pane that is gone (every part an error) tells nothing.
    h.block(9, {state});
    h.block(10, {"row 0", "row 1"});
    h.block(11, {""});
    want.history.reset();
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{want}));
    // Once a part fails tmux runs no more of the line, so the replies after it answer the
    // commands that follow: here a session listing after the snapshot of %4 asked above.
    h.client.requestSessions(true);
    h.block(12, {"can't find pane: %4"}, true);
    h.block(13, {"S|1|1|1700000000|$0|other"});
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::Sessions{{{"$0", "other", 1, 1, 1700000000}}}}));
    h.client.requestSnapshot(4, std::nullopt);
    h.client.requestSessions(true);
    h.gone(12);
    h.block(14, {"S|1|1|1700000000|$0|other"});
    EXPECT_EQ(h.takeEvents(), (std::vector<TmuxEvent>{ev::Sessions{{{"$0", "other", 1, 1, 1700000000}}}}));
    h.takeSent();

    // A state row for another pane than asked is not taken.
    h.client.requestSnapshot(5, 0);
    h.block(15, {state});
    h.block(16, {"row 0", "row 1"});
    h.block(17, {""});
    EXPECT_TRUE(h.takeEvents().empty());

    // A new pane of a listing comes as a snapshot with an empty scrollback, a resized one as a
    // snapshot keeping its own; the listing says which is which.
    h.takeSent();
    h.takeEvents();
    h.feed("%layout-change @1\n");
    h.block(18, {"W|@1|0|1|abcd,10x2,0,0,3|w"});
    h.block(19, {"P|@1|%3|1|0|1"});
    h.feed("%layout-change @1\n");
    h.block(20, {state});
    h.block(21, {"row 0", "row 1"});
    h.block(22, {""});
    h.block(23, {"W|@1|0|1|abcd,12x2,0,0,3|w"});
    h.block(24, {"P|@1|%3|1|0|1"});
    const auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_NE(sent[2].find("capture-pane -p -e -N -t %3 ;"), std::string::npos);
    EXPECT_NE(sent[5].find("capture-pane -p -e -N -t %3 ;"), std::string::npos);
    std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> listed;
    for (const auto& e : h.takeEvents())
        if (const auto* l = std::get_if<ev::Layout>(&e))
            listed.emplace_back(l->fresh, l->resized);
    EXPECT_EQ(listed, (std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>>{{{3}, {}}, {{}, {3}}}));
}
