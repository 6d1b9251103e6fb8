// Pane states as tmux prints them, and the bytes that rebuild a pane on our emulator.
#include "PaneState.h"
#include "ScreenText.h"
#include "Terminal.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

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

// A row as tmux 3.3a prints kPaneStateFormat (bracket_paste_flag is empty there).
const std::string kShell = "R|%0|@0|1|0|0|40|12|2|11|1|0|4294967295|4294967295|0|0|0|0|1|0|0|0|0|0||0|11|144";
const std::string kFullScreen = "R|%3|@1|0|41|0|38|12|6|4|0|1|2|9|1|1|1|1|1|0|1|0|1|0|1|2|8|0";

}  // namespace

TEST(PaneState, RowsAsTmuxPrintsThem)
{
    PaneState shell;
    shell.id = 0;
    shell.window = 0;
    shell.active = true;
    shell.width = 40;
    shell.height = 12;
    shell.cursorX = 2;
    shell.cursorY = 11;
    shell.scrollBottom = 11;
    shell.historySize = 144;
    EXPECT_EQ(parsePaneState(kShell), shell);

    PaneState full;
    full.id = 3;
    full.window = 1;
    full.left = 41;
    full.width = 38;
    full.height = 12;
    full.cursorX = 6;
    full.cursorY = 4;
    full.cursorVisible = false;
    full.alternate = true;
    full.alternateSavedX = 2;
    full.alternateSavedY = 9;
    full.appCursorKeys = full.appKeypad = full.insert = full.origin = true;
    full.mouse = 1002;
    full.mouseSGR = true;
    full.bracketedPaste = true;
    full.scrollTop = 2;
    full.scrollBottom = 8;
    EXPECT_EQ(parsePaneState(kFullScreen), full);

    struct Case {
        std::string row;
        bool parses;
    } cases[] = {
        {"", false},
        {"P|@1|%0|1|0|0", false},  // another listing's row
        {kShell + "|extra", false},
        {kShell.substr(0, kShell.rfind('|')), false},
        {"R|0|@0" + kShell.substr(7), false},           // a pane id without "%"
        {"R|%0|@0 ; kill-server" + kShell.substr(7), false},  // a window id with a command
        {"R|%4294967296|@0" + kShell.substr(7), false},
        {"R|%0|@0|1|-1" + kShell.substr(kShell.find("|0|0|40")  + 2), false},  // a negative position
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePaneState(c.row).has_value(), c.parses) << c.row;
    EXPECT_EQ(parsePaneStates({kShell, "junk", kFullScreen}).size(), 2u);
}

// Whatever the server claims, the pane stays within kMaxPaneCells and the cursor and the
// scroll region within the pane.
TEST(PaneState, HostileNumbersAreClamped)
{
    const auto s = parsePaneState("R|%1|@1|1|999999999|0|999999999|0|999999|999999|1|1|77|88|0|0|0|0|1|1|1|1|0|0|x|9|3|0");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->left, kMaxPaneCells);
    EXPECT_EQ(s->width, kMaxPaneCells);
    EXPECT_EQ(s->height, 1);
    EXPECT_EQ(s->cursorX, kMaxPaneCells - 1);
    EXPECT_EQ(s->cursorY, 0);
    EXPECT_EQ(s->alternateSavedY, 0);
    EXPECT_EQ(s->mouse, 1003);  // the highest tracking mode wins
    EXPECT_EQ(s->bracketedPaste, std::nullopt);
    EXPECT_EQ(s->scrollTop, 0);  // an upside-down region is the whole pane
    EXPECT_EQ(s->scrollBottom, 0);
    EXPECT_LT(modeBytes(*s).size(), 100u);
}

TEST(PaneState, ModeBytes)
{
    EXPECT_EQ(modeBytes(*parsePaneState(kShell)),
              "\x1b[?1l\x1b>\x1b[?7h\x1b[?25h\x1b[?1000l\x1b[?1006l\x1b[1;12r\x1b[12;3H");
    // Insert, origin and UTF-8 mouse are left out: our emulator has none of them.
    EXPECT_EQ(modeBytes(*parsePaneState(kFullScreen)),
              "\x1b[?1h\x1b=\x1b[?7h\x1b[?25l\x1b[?1000l\x1b[?1002h\x1b[?1006h\x1b[?2004h\x1b[3;9r\x1b[5;7H");
}

// The bytes of a snapshot on a terminal of the pane's size: rows where tmux has them (a full
// row does not push the next one down), history in the scrollback, modes set.
TEST(PaneState, RestoreOnOurEmulator)
{
    PaneSnapshot snap;
    snap.state = *parsePaneState("R|%0|@0|1|0|0|10|3|4|1|1|0|0|0|1|0|0|0|1|1|0|0|1|0|1|0|2|2");
    snap.history = rows({"old 1", "\x1b[31mold 2"});
    snap.screen = rows({"0123456789", "still red", "\x1b[39mplain"});

    Terminal t(10, 3);
    t.feed("garbage\r\nmore\r\nand more\r\nscrolled");
    t.feed("\x1b[?1049h\x1b[5;6r");
    t.feed(restoreBytes(snap));
    EXPECT_EQ(test::screen(t), "0123456789|still red|plain");
    EXPECT_EQ(t.scrollbackCount(), 2);
    EXPECT_EQ(t.text({0, 0}, {1, 9}), "old 1\nold 2");
    EXPECT_FALSE(t.inAltScreen());
    EXPECT_EQ(t.cursor(), (std::pair{1, 4}));
    EXPECT_TRUE(t.appCursorKeys);
    EXPECT_EQ(t.mouseTracking, 1000);
    EXPECT_TRUE(t.mouseSGR);
    EXPECT_TRUE(t.bracketedPaste);
    EXPECT_EQ(t.scrollTop(), 0);
    EXPECT_EQ(t.scrollBottom(), 2);
    // The pen carries from line to line as in tmux's capture, and is reset at the end.
    EXPECT_EQ(test::cellAt(t, 1, 0).attrs.fg(), VTColor::indexed(1));
    EXPECT_TRUE(test::cellAt(t, 2, 0).attrs.fg().isDefault());

    // Without history (a resized pane) the scrollback stays and only the screen is replaced.
    snap.history.reset();
    snap.screen = rows({"new"});
    t.feed(restoreBytes(snap));
    EXPECT_EQ(test::screen(t), "new||");
    EXPECT_EQ(t.scrollbackCount(), 2);

    // With history asked for but none there, the scrollback is emptied.
    snap.history.emplace();
    t.feed(restoreBytes(snap));
    EXPECT_EQ(t.scrollbackCount(), 0);
}

// A full-screen program: the normal screen goes under the alternate one, with the cursor tmux
// saved, so leaving the alternate screen shows it as tmux would.
TEST(PaneState, RestoreTheAlternateScreen)
{
    PaneSnapshot snap;
    snap.state = *parsePaneState("R|%0|@0|1|0|0|12|3|0|0|0|1|2|1|0|0|0|0|1|0|0|0|0|0||0|2|0");
    snap.history.emplace();
    snap.primary = rows({"$ vim", "$ ", ""});
    snap.screen = rows({"~ editing", "~", "~"});
    Terminal t(12, 3);
    t.feed(restoreBytes(snap));
    EXPECT_TRUE(t.inAltScreen());
    EXPECT_FALSE(t.cursorVisible);
    EXPECT_EQ(test::screen(t), "~ editing|~|~");
    EXPECT_EQ(t.cursor(), (std::pair{0, 0}));
    t.feed("\x1b[?1049l");
    EXPECT_EQ(test::screen(t), "$ vim|$|");
    EXPECT_EQ(t.cursor(), (std::pair{1, 2}));
}

// Lines hold text and SGR only: a server's other sequences and controls are left out, and an
// unfinished sequence at a line's end does not swallow what follows.
TEST(PaneState, RestoreKeepsTextAndSGROnly)
{
    PaneSnapshot snap;
    snap.state = *parsePaneState("R|%0|@0|1|0|0|12|3|1|2|1|0|0|0|0|0|0|0|1|0|0|0|0|0||0|2|0");
    snap.screen = rows({"a\x1b[?1049hb\x1b[2;5Hc\x1b]52;c;eA\x07", "\x1b[1;38;2;1:2:3mbold\r\n\x1b", "x\x1b[3"});
    Terminal t(12, 3);
    t.feed(restoreBytes(snap));
    EXPECT_EQ(test::screen(t), "abc]52;c;eA|bold|x");
    EXPECT_FALSE(t.inAltScreen());
    EXPECT_TRUE(test::cellAt(t, 1, 0).attrs.bold);
    EXPECT_EQ(t.cursor(), (std::pair{2, 1}));
    EXPECT_FALSE(t.takeClipboard());
}
