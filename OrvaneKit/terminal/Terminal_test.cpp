// Screen model: grid, printing and wrapping, scrollback ring, resize, alternate screen,
// text extraction and the palette.
#include "CharWidth.h"
#include "Palette.h"
#include "ScreenText.h"
#include "Utf8.h"

#include <gtest/gtest.h>

using namespace orvane;
using orvane::test::cellAt;
using orvane::test::screen;

namespace {

VTAttrs redBackground()
{
    VTAttrs a;
    a.setBg(VTColor::indexed(1));
    return a;
}

// The scrollback's lines joined by "|".
std::string scrollbackText(const Terminal& t)
{
    std::string sb;
    for (int i = 0; i < t.scrollbackCount(); ++i)
        sb += (i ? "|" : "") + t.text({i, 0}, {i, t.cols()});
    return sb;
}

// Each mark as its kind's letter (A, B, C, D, as in OSC 133) and the text of its line.
std::string marksText(const Terminal& t)
{
    std::string s;
    for (const VTMarkEntry& m : t.marks) {
        s += s.empty() ? "" : "|";
        s += char('A' + int(m.mark.kind));
        s += ":" + t.text({m.row, 0}, {m.row, t.cols() - 1});
    }
    return s;
}

}  // namespace

TEST(TerminalModel, FreshTerminalIsBlankWithDefaultStopsAndRegion)
{
    Terminal t(80, 24);
    EXPECT_EQ(t.cols(), 80);
    EXPECT_EQ(t.rows(), 24);
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c)
            ASSERT_EQ(cellAt(t, r, c), VTCell());
    std::vector<bool> stops(80, false);
    for (int c = 8; c < 80; c += 8)
        stops[size_t(c)] = true;
    EXPECT_EQ(t.tabStops(), stops);
    EXPECT_EQ(t.scrollTop(), 0);
    EXPECT_EQ(t.scrollBottom(), 23);
    EXPECT_EQ(t.cursor(), std::make_pair(0, 0));
    EXPECT_EQ(t.generation(), 0u);
    EXPECT_TRUE(t.cursorVisible);
    EXPECT_TRUE(t.autowrap);

    Terminal tiny(0, -5);
    EXPECT_EQ(tiny.cols(), 1);
    EXPECT_EQ(tiny.rows(), 1);
    tiny.feed("abc\r\n\x1b[5;5H\x1b[2J\x1b[L\x1b[P\tx");  // nothing escapes a 1x1 grid
    EXPECT_EQ(tiny.cursor(), std::make_pair(0, 0));
}

TEST(TerminalModel, WrappingAtTheLastColumn)
{
    Terminal t(80, 3);
    t.feed(std::string(80, 'a'));
    EXPECT_EQ(t.cursorCol(), 79);
    EXPECT_TRUE(t.pendingWrap());
    t.feed("b");
    EXPECT_EQ(t.cursor(), std::make_pair(1, 1));
    EXPECT_EQ(cellAt(t, 1, 0).ch, U'b');

    Terminal off(80, 3);
    off.feed("\x1b[?7l" + std::string(79, 'a') + "xyz");
    EXPECT_EQ(off.rowText(0), std::string(79, 'a') + "z");
    EXPECT_EQ(off.cursor(), std::make_pair(0, 79));
    EXPECT_EQ(off.rowText(1), "");
}

TEST(TerminalModel, DoubleWidthCharacters)
{
    Terminal t(6, 3);
    t.feed("\x1b[41m\xe4\xb8\xad");  // U+4E2D on a red background
    EXPECT_TRUE(cellAt(t, 0, 0).wide);
    EXPECT_EQ(cellAt(t, 0, 0).ch, U'\u4E2D');
    EXPECT_TRUE(cellAt(t, 0, 1).spacer);
    EXPECT_EQ(cellAt(t, 0, 1).ch, U' ');
    EXPECT_EQ(cellAt(t, 0, 1).attrs.bg(), VTColor::indexed(1));
    EXPECT_EQ(t.cursorCol(), 2);
    EXPECT_EQ(t.rowText(0), "\xe4\xb8\xad");
    EXPECT_EQ(t.text({0, 0}, {0, 5}), "\xe4\xb8\xad");

    // In the last column with autowrap on: a pen-coloured space, then the next line.
    t.feed("\x1b[1;6H\xe4\xb8\xad");
    EXPECT_EQ(cellAt(t, 0, 5).ch, U' ');
    EXPECT_FALSE(cellAt(t, 0, 5).wide);
    EXPECT_EQ(cellAt(t, 0, 5).attrs, redBackground());
    EXPECT_TRUE(cellAt(t, 1, 0).wide);
    EXPECT_EQ(t.cursor(), std::make_pair(1, 2));

    // With autowrap off it is dropped.
    Terminal off(6, 3);
    off.feed("\x1b[?7l\x1b[1;6H\xe4\xb8\xad");
    EXPECT_EQ(screen(off), "||");
    EXPECT_EQ(off.cursor(), std::make_pair(0, 5));
    EXPECT_FALSE(off.pendingWrap());
}

// A base and its marks live in one cell; copying and the cell's scalars give them back.
TEST(TerminalModel, ClustersKeepTheirScalarsInOneCell)
{
    Terminal t(10, 2);
    t.feed("e\xcc\x81\xe2\x80\x8b|\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb|");  // e U+0301 U+200B
    const VTCell e = cellAt(t, 0, 0);
    EXPECT_TRUE(ClusterTable::isRef(e.ch));
    EXPECT_EQ(t.clusters().scalars(e.ch), U"e\u0301\u200B");
    EXPECT_TRUE(cellAt(t, 0, 2).wide);
    EXPECT_TRUE(cellAt(t, 0, 3).spacer);
    EXPECT_EQ(t.clusters().scalars(cellAt(t, 0, 2).ch), U"\U0001F469\u200D\U0001F4BB");
    EXPECT_EQ(t.text({0, 0}, {0, 9}), "e\xcc\x81\xe2\x80\x8b|\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb|");

    // Equal clusters share one entry (e + U+0301 was one on the way to the first cell's).
    const size_t entries = t.clusters().size();
    t.feed("\r\ne\xcc\x81" "e\xcc\x81" "e\xcc\x81");
    EXPECT_EQ(cellAt(t, 1, 0).ch, cellAt(t, 1, 2).ch);
    EXPECT_EQ(t.clusters().size(), entries);
}

// Hostile input cannot make the table grow without end: marks on one cell stop at the
// cap, and distinct clusters that left the screen and scrollback are swept when it fills.
TEST(TerminalModel, ClusterTableStaysBounded)
{
    Terminal t(20, 4);
    t.maxScrollback = 100;
    std::string marks = "a";
    for (int i = 0; i < 5000; ++i)
        marks += "\xcc\x81";
    t.feed(marks);
    EXPECT_EQ(t.clusters().scalars(cellAt(t, 0, 0).ch).size(), ClusterTable::kMaxScalars);
    EXPECT_EQ(t.cursorCol(), 1);

    // Many distinct clusters: a base from a range of CJK ideographs with one mark each.
    std::string many;
    std::u32string last;
    for (char32_t c = 0x4E00; c < 0x4E00 + 3 * ClusterTable::kMaxClusters; ++c) {
        many.clear();
        appendUtf8(many, c);
        many += "\xcc\x81";
        t.feed(many);
    }
    EXPECT_LE(t.clusters().capacity(), ClusterTable::kMaxClusters);
    // The newest ones still read back whole.
    const char32_t newest = 0x4E00 + 3 * ClusterTable::kMaxClusters - 1;
    std::string expected;
    appendUtf8(expected, newest);
    expected += "\xcc\x81";
    const std::string row = t.rowText(t.cursorRow());
    EXPECT_EQ(row.substr(row.size() - expected.size()), expected);
}

namespace {

std::string linkOpen(const std::string& uri)
{
    return "\x1b]8;;" + uri + "\x07";
}

const std::string kLinkEnd = "\x1b]8;;\x07";

// Every kept line (scrollback, then screen) as test::linkedText shows it, joined by "|".
std::string allLinked(const Terminal& t)
{
    std::string s;
    for (int n = 0; n < t.totalLines(); ++n)
        s += (n ? "|" : "") + orvane::test::linkedText(t, t.absLine(n));
    return s;
}

}  // namespace

// Links and underline colours go wherever their cells go: up into the scrollback, into new
// rows when the width changes, along the row when characters are inserted or deleted.
TEST(TerminalModel, ExtrasFollowTheirCells)
{
    const std::string wide = "\xe4\xb8\xad";
    struct Case {
        const char* name;
        int cols, rows;
        std::string input;
        int newCols;  // 0: no resize
        std::string lines;
    } cases[] = {
        {"into the scrollback", 10, 2, linkOpen("http://a") + "ab" + kLinkEnd + "c\r\n\r\n\r\nd", 0,
         "[http://a|ab]c|||d"},
        {"wider joins wrapped rows", 6, 3, "x" + linkOpen("http://a") + "abcdefgh" + kLinkEnd + "y", 12,
         "x[http://a|abcdefgh]y||"},
        {"narrower splits them", 10, 3, "x" + linkOpen("http://a") + "abcdefgh" + kLinkEnd + "y", 4,
         "x[http://a|abc]|[http://a|defg]|[http://a|h]y"},
        {"narrower pushes them into the scrollback", 10, 2,
         linkOpen("http://a") + "abcdefghij" + kLinkEnd + "\r\nz", 5, "[http://a|abcde]|[http://a|fghij]|z"},
        {"a wide character keeps its link", 4, 3, "abc" + linkOpen("http://w") + wide, 8,
         "abc[http://w|" + wide + "]||"},
        {"inserted lines push it down", 10, 3, linkOpen("http://a") + "ab\x1b[H\x1b[L", 0, "|[http://a|ab]|"},
        {"deleted lines pull it up", 10, 3, "\r\n" + linkOpen("http://a") + "ab\x1b[H\x1b[M", 0,
         "[http://a|ab]||"},
        {"scrolled down by a region", 10, 3, linkOpen("http://a") + "ab\x1b[1;2r\x1b[T", 0,
         "|[http://a|ab]|"},
    };
    for (const auto& c : cases) {
        Terminal t(c.cols, c.rows);
        t.feed(c.input);
        if (c.newCols)
            t.resize(c.newCols, c.rows);
        EXPECT_EQ(allLinked(t), c.lines) << c.name;
    }

    // Underline colours travel the same way.
    Terminal t(4, 2);
    t.feed("\x1b[4;58;5;3mabcdef\x1b[m\r\n\r\n");
    t.resize(8, 2);
    ASSERT_EQ(t.scrollbackCount(), 1);
    for (int col = 0; col < 6; ++col) {
        const VTExtra* e = t.extra(t.absLine(0)[size_t(col)]);
        ASSERT_TRUE(e) << col;
        EXPECT_EQ(e->underlineColor, VTColor::indexed(3)) << col;
    }
    EXPECT_EQ(t.extra(t.absLine(0)[6]), nullptr);
}

// The main screen keeps its links while the alternate one is in use; a full reset leaves
// the pen without extras and the table holding only what the scrollback still uses.
TEST(TerminalModel, ExtrasAcrossScreensAndResets)
{
    Terminal t(10, 2);
    t.feed(linkOpen("http://main") + "m" + kLinkEnd + "\x1b[58;5;1m\x1b[?1049h\x1b[59m");
    for (int i = 0; i < 600; ++i)  // enough new entries for a sweep or two on the way
        t.feed(linkOpen("http://alt/" + std::to_string(i)) + "a\r\n");
    t.feed("\x1b[?1049l");
    EXPECT_EQ(allLinked(t), "[http://main|m]|");
    t.feed("x");
    ASSERT_TRUE(t.extra(cellAt(t, 0, 1)));
    EXPECT_EQ(t.extra(cellAt(t, 0, 1))->underlineColor, VTColor::indexed(1));  // restored with the cursor
    EXPECT_EQ(t.extra(cellAt(t, 0, 1))->link, "http://alt/599");                // the link goes on

    t.feed(kLinkEnd + "\x1b" "c");
    EXPECT_EQ(t.extras().size(), 0u);
    t.feed("plain");
    EXPECT_EQ(t.extra(cellAt(t, 0, 0)), nullptr);

    Terminal kept(10, 2);
    kept.feed(linkOpen("http://old") + "o\r\n\r\n" + kLinkEnd + "\x1b" "c" + linkOpen("http://new") + "n");
    EXPECT_EQ(allLinked(kept), "[http://old|o]|[http://new|n]|");
}

// A host may send any number of distinct links. The table stays bounded; once it is full
// of links still on the screen or in the scrollback, new text goes without rather than take
// another's; entries whose lines have gone are used again.
TEST(TerminalModel, ExtraTableStaysBoundedAndNeverMixesLinks)
{
    auto linkedLine = [](int i) {
        return "[http://x/" + std::to_string(i) + "|" + std::to_string(i) + "]";
    };
    // Every line keeps its link though far more links were made than the table holds.
    Terminal rolling(10, 3);
    rolling.maxScrollback = 20;
    for (int i = 0; i < 3000; ++i)
        rolling.feed(linkOpen("http://x/" + std::to_string(i)) + std::to_string(i) + kLinkEnd + "\r\n");
    const int first = 3000 - rolling.totalLines() + 1;  // the number on the oldest line kept
    for (int n = 0; n + 1 < rolling.totalLines(); ++n)
        EXPECT_EQ(orvane::test::linkedText(rolling, rolling.absLine(n)), linkedLine(first + n));
    EXPECT_LE(rolling.extras().size(), size_t(ExtraTable::kMaxRef));

    // All of them still in sight: the first kMaxRef lines keep theirs, the rest have none.
    Terminal full(10, 3);
    full.maxScrollback = 1000;
    const int n = int(ExtraTable::kMaxRef) + 100;
    for (int i = 0; i < n; ++i)
        full.feed(linkOpen("http://x/" + std::to_string(i)) + std::to_string(i) + kLinkEnd + "\r\n");
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(orvane::test::linkedText(full, full.absLine(i)),
                  i < int(ExtraTable::kMaxRef) ? linkedLine(i) : std::to_string(i));
    // Once those lines are gone, links work again within a few more.
    full.feed("\x1b[3J\x1b[2J\x1b[H");
    int tries = 0;
    while (tries < int(ExtraTable::kMaxRef) && !full.extra(cellAt(full, 0, 0))) {
        full.feed("\r" + linkOpen("http://y/" + std::to_string(tries++)) + "y" + kLinkEnd);
    }
    EXPECT_LT(tries, int(ExtraTable::kMaxRef) / 2);
    EXPECT_EQ(orvane::test::linkedText(full, full.line(0)), "[http://y/" + std::to_string(tries - 1) + "|y]");
}

TEST(TerminalModel, CharacterWidthRule)
{
    struct Case {
        char32_t c;
        int width;
    } cases[] = {
        {U'a', 1},      {0x00E9, 1},   {0x02FF, 1},  {0x0301, 0},  {0x20DD, 0},  {0x00AD, 1},
        {0x200B, 0},    {0x200F, 0},   {0xFEFF, 0},  {0x2060, 0},  {0x1100, 2},  {0x115F, 2},
        {0x1160, 1},    {0x3042, 2},   {0xAC00, 2},  {0xD7A3, 2},  {0xFF01, 2},  {0xFF61, 1},
        {0x1F600, 2},   {0x231A, 2},   {0x2603, 1},  {0x20000, 2}, {0x3FFFD, 2}, {0x40000, 1},
        {0x10FFFF, 1},  {0x303F, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(charWidth(c.c), c.width) << std::hex << uint32_t(c.c);
}

// Which characters the view draws from a colour emoji font rather than the text font.
TEST(TerminalModel, EmojiPresentation)
{
    struct Case {
        std::u32string scalars;
        bool emoji;
    } cases[] = {
        {U"\U0001F600", true},
        {U"\u2764", false},
        {U"\u2764\uFE0F", true},
        {U"\U0001F600\uFE0E", false},
        {U"1\uFE0F\u20E3", true},
        {U"#\u20E3", false},
        {U"\u261D\U0001F3FD", true},
        {U"\U0001F1E9\U0001F1EA", true},
        {U"\U0001F469\u200D\U0001F4BB", true},
        {U"\u65E5", false},
        {U"e\u0301", false},
        {U"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showsAsEmoji(c.scalars), c.emoji) << c.scalars.size() << " scalars from " << std::hex
                                                    << uint32_t(c.scalars.empty() ? 0 : c.scalars[0]);
}

TEST(TerminalModel, ScrollbackKeepsTheNewestLinesUpToTheLimit)
{
    Terminal t(12, 2);
    for (int i = 0; i < 10001; ++i)
        t.feed("line " + std::to_string(i) + "\r\n");
    // 10001 lines and the empty last one: 10000 lines left the screen and all are kept.
    EXPECT_EQ(t.scrollbackCount(), 10000);
    t.feed("x\r\n");
    EXPECT_EQ(t.scrollbackCount(), 10000);
    EXPECT_EQ(t.text({0, 0}, {0, 11}), "line 1");
    EXPECT_EQ(t.text({9999, 0}, {9999, 11}), "line 10000");
    EXPECT_EQ(t.totalLines(), 10002);
}

// A row goes into the scrollback as the screen showed it, however its cells were last
// written: plain text is kept by its characters, and every other kind of write must end that.
TEST(TerminalModel, RowsEnterTheScrollbackAsTheScreenShowedThem)
{
    const std::pair<const char*, std::string> cases[] = {
        {"plain text", "hello world, plain"},
        {"plain text again, shorter", "hello world\rHEL"},
        {"another colour over the start", "hello world\r\x1b[31mhe"},
        {"another colour after it", "hello\x1b[32m world"},
        {"a lone character over it", "hello world\rX\x1b[1m"},
        {"erase to the end", "hello world\x1b[5G\x1b[K"},
        {"erase characters", "hello world\x1b[3G\x1b[2X"},
        {"insert and delete characters", "hello world\x1b[3G\x1b[2@\x1b[6G\x1b[P"},
        {"insert mode", "hello world\x1b[3G\x1b[4hXY\x1b[4l"},
        {"text after a gap", "\x1b[5Ghello"},
        {"wide and accented", "hello \xe4\xb8\xad\xc3\xa9 more plain"},
        {"plain over wide", "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\rabc"},
        {"a wide character at the last column", "0123456789012345678\xe4\xb8\xad"},
        {"a C1 control between wide ones", "ab\xe4\xb8\xad\xc2\x85\xe4\xb8\xad"},
        {"an emoji with a skin tone", "ab \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd cd"},
        {"repeat", "ab\x1b[5b"},
        {"a link", "\x1b]8;;http://x\x07link\x1b]8;;\x07 plain"},
        {"a coloured erase first", "\x1b[44m\x1b[K\x1b[0mplain"},
        {"wrapped", "twenty-five characters..."},
        {"alignment test", "hello\x1b#8"},
        {"the alternate screen between", "hello\x1b[?1049hother\x1b[?1049l world"},
    };
    for (const auto& [what, input] : cases) {
        Terminal t(20, 2);
        t.feed(input);
        const VTRow before = t.line(0);
        t.feed("\x1b[2;1H\n");
        ASSERT_EQ(t.scrollbackCount(), 1) << what;
        const VTRow& kept = t.absLine(0);
        ASSERT_EQ(kept.size(), before.size()) << what;
        EXPECT_EQ(kept.wrapped, before.wrapped) << what;
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(kept[i], before[i]) << what << ", cell " << i;
    }
}

// The same after the screen grew wider: plain text that now reaches past the old width.
TEST(TerminalModel, RowsEnterTheScrollbackAsShownAfterWidening)
{
    Terminal t(10, 2);
    t.feed("abc\r\nde");
    t.resize(20, 2);
    t.feed("\x1b[1;1H0123456789abcdefghi\x1b[2;4Hxyz");
    const VTRow first = t.line(0), second = t.line(1);
    t.feed("\x1b[2;1H\n\n");
    ASSERT_EQ(t.scrollbackCount(), 2);
    for (const auto& [kept, before] : {std::pair{&t.absLine(0), &first}, std::pair{&t.absLine(1), &second}}) {
        ASSERT_EQ(kept->size(), before->size());
        for (size_t i = 0; i < before->size(); ++i)
            EXPECT_EQ((*kept)[i], (*before)[i]) << "cell " << i;
    }
}

TEST(TerminalModel, OnlyTheMainScreenTopFeedsTheScrollback)
{
    Terminal region(10, 5);
    region.feed("\x1b[2;5r\x1b[5;1H\n\n\n");
    EXPECT_EQ(region.scrollbackCount(), 0);

    Terminal alt(10, 5);
    alt.feed("\x1b[?1049h\x1b[5;1H\n\n\n");
    EXPECT_EQ(alt.scrollbackCount(), 0);
    alt.feed("\x1b[?1049l\x1b[5;1H\n");
    EXPECT_EQ(alt.scrollbackCount(), 1);

    Terminal off(10, 5);
    off.maxScrollback = 0;
    off.feed("\x1b[5;1H\n\n");
    EXPECT_EQ(off.scrollbackCount(), 0);
}

TEST(TerminalModel, ShrinkingPushesRowsAboveTheCursorOrDropsTheBottom)
{
    Terminal t(10, 24);
    for (int i = 0; i < 24; ++i)
        t.feed("\x1b[" + std::to_string(i + 1) + ";1Hr" + std::to_string(i));
    t.resize(10, 20);
    EXPECT_EQ(t.scrollbackCount(), 4);
    EXPECT_EQ(t.text({0, 0}, {3, 9}), "r0\nr1\nr2\nr3");
    EXPECT_EQ(t.rowText(0), "r4");
    EXPECT_EQ(t.cursor(), std::make_pair(19, 3));
    EXPECT_EQ(t.scrollBottom(), 19);

    Terminal top(10, 24);
    for (int i = 0; i < 24; ++i)
        top.feed("\x1b[" + std::to_string(i + 1) + ";1Hr" + std::to_string(i));
    top.feed("\x1b[H");
    top.resize(10, 20);
    EXPECT_EQ(top.scrollbackCount(), 0);
    EXPECT_EQ(top.rowText(0), "r0");
    EXPECT_EQ(top.rowText(19), "r19");
}

// Resizing keeps what is on screen: blank rows below the cursor go before anything is
// pushed into the scrollback, the main screen and its scrollback re-flow soft-wrapped lines
// at a new width with the cursor on its character, and the alternate screen is cut.
TEST(TerminalModel, ResizeKeepsTheTextAndRewrapsTheMainScreen)
{
    struct Case {
        const char* name;
        int cols, rows;
        std::string input;
        int newCols, newRows;
        std::string screen;      // rows joined by "|"
        std::string scrollback;  // lines joined by "|"
        int row, col;
    };
    const std::string wide = "\xe4\xb8\xad";  // a wide character
    const Case cases[] = {
        {"fewer rows: blank rows below the cursor go", 10, 4, "a\r\nb", 10, 2, "a|b", "", 1, 1},
        {"fewer rows: then the top enters the scrollback", 10, 4, "a\r\nb\r\nc\r\nd", 10, 2, "c|d", "a|b", 1, 1},
        {"fewer rows: text below the cursor is kept", 10, 4, "a\r\nb\x1b[4;1Hz\x1b[2;2H", 10, 3, "b||z", "a", 0, 1},
        {"more rows pad below", 10, 2, "ab", 10, 4, "ab|||", "", 0, 2},
        {"narrower: a wrapped line re-flows", 10, 4, "abcdefghijkl", 6, 4, "abcdef|ghijkl||", "", 2, 0},
        {"wider: wrapped rows join", 10, 4, "abcdefghijkl", 20, 4, "abcdefghijkl|||", "", 0, 12},
        {"pending wrap: the cursor follows the last character", 10, 4, "abcdefghij", 20, 4, "abcdefghij|||", "", 0, 10},
        {"hard line ends stay", 10, 4, "abc\r\ndef", 2, 4, "ab|c|de|f", "", 3, 1},
        {"the cursor stays on its character", 10, 4, "abcdefghijkl\x1b[2;2H", 4, 4, "abcd|efgh|ijkl|", "", 2, 3},
        {"narrower pushes the top into the scrollback", 10, 4, "abcdefghij\r\nxy", 5, 2, "fghij|xy", "abcde", 1, 2},
        {"the scrollback re-flows too", 10, 2, "abcdefghijkl\r\nx\r\ny", 20, 2, "x|y", "abcdefghijkl", 1, 1},
        {"a wide character moves whole", 10, 4, "abc" + wide, 4, 4, "abc|" + wide + "||", "", 1, 2},
        {"alternate screen is cut, not re-flowed", 10, 4, "\x1b[?1049habcdefghijkl", 5, 4, "abcde|kl||", "", 1, 2},
        {"alternate screen rows never enter the scrollback", 10, 4, "\x1b[?1049h\x1b[4;1Hx", 10, 2, "|x", "", 1, 1},
    };
    for (const Case& c : cases) {
        Terminal t(c.cols, c.rows);
        t.feed(c.input);
        t.resize(c.newCols, c.newRows);
        EXPECT_EQ(screen(t), c.screen) << c.name;
        EXPECT_EQ(scrollbackText(t), c.scrollback) << c.name;
        EXPECT_EQ(t.cursor(), std::make_pair(c.row, c.col)) << c.name;
    }

    // Re-flowing there and back gives the screen again, and text typed after the resize
    // continues the line.
    Terminal t(10, 3);
    t.feed("0123456789abcdefghij\r\nnext");
    t.resize(7, 3);
    t.resize(10, 3);
    EXPECT_EQ(screen(t), "0123456789|abcdefghij|next");
    t.feed("!");
    EXPECT_EQ(t.rowText(2), "next!");
}

TEST(TerminalModel, ResizePadsWithBlankCellsAndCountsGenerations)
{
    Terminal t(4, 2);
    t.feed("\x1b[44mab\x1b[K");
    const uint64_t g = t.generation();
    t.resize(4, 2);
    EXPECT_EQ(t.generation(), g);
    t.resize(8, 3);
    EXPECT_EQ(t.generation(), g + 1);
    EXPECT_EQ(cellAt(t, 0, 3).attrs.bg(), VTColor::indexed(4));  // erased with the pen's background
    EXPECT_EQ(cellAt(t, 0, 5), VTCell());                         // padding is blank
    EXPECT_EQ(cellAt(t, 2, 0), VTCell());
    EXPECT_FALSE(t.pendingWrap());
    EXPECT_EQ(t.tabStops().size(), 8u);

    t.feed("\x1b[2;3r");
    t.resize(3, 1);
    EXPECT_EQ(t.scrollTop(), 0);
    EXPECT_EQ(t.scrollBottom(), 0);
    EXPECT_EQ(t.rowText(0), "ab");  // cursor was on row 0: the rows below went
}

// A window resized while a full-screen program shows the alternate screen: the main screen
// behind it and the scrollback re-flow as if they were shown, so the shell's earlier output
// is laid out at the new size when the program leaves, nothing lost, and the cursor saved
// for the main screen comes back on its character.
TEST(TerminalModel, ResizeOnTheAlternateScreenReflowsTheMainScreenBehindIt)
{
    struct Case {
        const char* name;
        int cols, rows;
        std::string shell;  // written on the main screen before the program starts
        std::vector<std::pair<int, int>> sizes;
        std::string screen;      // the main screen after the program left, rows joined by "|"
        std::string scrollback;  // lines joined by "|"
        int row, col;
    };
    const Case cases[] = {
        {"narrower: a wrapped line re-flows", 10, 4, "abcdefghijkl\r\n$ ", {{6, 4}}, "abcdef|ghijkl|$|", "", 2, 2},
        {"wider: wrapped rows join", 10, 4, "abcdefghijkl\r\n$ ", {{20, 4}}, "abcdefghijkl|$||", "", 1, 2},
        {"fewer rows: the top enters the scrollback", 10, 4, "a\r\nb\r\nc\r\n$ ", {{10, 2}}, "c|$", "a|b", 1, 2},
        {"the scrollback re-flows too", 10, 2, "abcdefghijkl\r\nx\r\n$ ", {{20, 2}}, "x|$", "abcdefghijkl", 1, 2},
        {"narrower and back keeps every character", 10, 3, "0123456789abcdefghij\r\n$ ", {{7, 3}, {10, 3}},
         "0123456789|abcdefghij|$", "", 2, 2},
        {"the saved cursor stays on its character", 10, 4, "abcdefghijkl\x1b[2;1H", {{4, 4}}, "abcd|efgh|ijkl|", "",
         2, 2},
        {"narrower and fewer rows at once", 10, 3, "abcdefghijkl\r\n$ ", {{5, 2}}, "kl|$", "abcde|fghij", 1, 2},
    };
    for (const Case& c : cases) {
        Terminal t(c.cols, c.rows);
        t.feed(c.shell);
        t.feed("\x1b[?1049h\x1b[Hvim");
        for (const auto& [cols, rows] : c.sizes)
            t.resize(cols, rows);
        EXPECT_EQ(t.rowText(0), "vim") << c.name;
        t.feed("\x1b[?1049l");
        EXPECT_EQ(screen(t), c.screen) << c.name;
        EXPECT_EQ(scrollbackText(t), c.scrollback) << c.name;
        EXPECT_EQ(t.cursor(), std::make_pair(c.row, c.col)) << c.name;
    }

    // The pen and character sets come back with the cursor.
    Terminal t(10, 5);
    t.feed("\x1b[31m\x1b(0main\x1b[?1049h\x1b[0m\x1b(Balt");
    t.resize(4, 3);
    t.feed("\x1b[?1049lq");
    EXPECT_EQ(screen(t), "\u2514\u2592\u240b\u253c|\u2500|");
    EXPECT_EQ(t.pen().fg(), VTColor::indexed(1));

    // Leaving without entering only clears a pending wrap.
    Terminal u(3, 2);
    u.feed("abc");
    ASSERT_TRUE(u.pendingWrap());
    u.feed("\x1b[?1049l");
    EXPECT_FALSE(u.pendingWrap());
    EXPECT_EQ(screen(u), "abc|");
}

// Lowering the limit drops the oldest lines at once, with their marks; the marks of the lines
// kept stay on them, and the screen is untouched. Raising it keeps everything.
TEST(TerminalModel, ScrollbackLimitChangedOnALiveTerminal)
{
    const struct {
        int limit;
        int kept; // scrollback lines left
        std::string marks;
    } cases[] = {
        {100, 8, "A:l1|A:l6"}, {8, 8, "A:l1|A:l6"}, {4, 4, "A:l6"}, {0, 0, ""}, {-5, 0, ""},
    };
    for (const auto& c : cases) {
        Terminal t(10, 2);
        t.maxScrollback = 50;
        for (int i = 0; i < 10; ++i)
            t.feed(std::string(i == 1 || i == 6 ? "\x1b]133;A\x07" : "") + "l" + std::to_string(i) +
                   (i < 9 ? "\r\n" : ""));
        ASSERT_EQ(t.scrollbackCount(), 8);
        t.setScrollbackLimit(c.limit);
        EXPECT_EQ(t.maxScrollback, std::max(c.limit, 0));
        EXPECT_EQ(t.scrollbackCount(), c.kept) << c.limit;
        EXPECT_EQ(marksText(t), c.marks) << c.limit;
        if (c.kept > 0) {
            EXPECT_EQ(t.text({0, 0}, {0, t.cols()}), "l" + std::to_string(8 - c.kept)) << c.limit;
        }
        EXPECT_EQ(t.rowText(0) + "|" + t.rowText(1), "l8|l9");
        // New lines keep to the new limit.
        t.feed("\r\nmore\r\nmore");
        EXPECT_EQ(t.scrollbackCount(), std::min(std::max(c.limit, 0), 10)) << c.limit;
    }
}

// Marks stay on the lines they were set on while lines leave the top of the numbering (a
// full scrollback, none at all, erasing it) and while resizes re-flow or cut the text; a
// mark whose line is gone goes. Fed whole and byte by byte.
TEST(TerminalModel, MarksStayOnTheirLines)
{
    auto command = [](int n) {
        const std::string k = std::to_string(n);
        return "\x1b]133;A\x07$ c" + k + "\r\n\x1b]133;C\x07o" + k + "\r\n";
    };
    const std::string three = command(0) + command(1) + command(2);
    const std::string longOutput = "\x1b]133;C\x07"
                                   "0123456789abcde\r\n\x1b]133;A\x07$ ";
    struct Case {
        const char* name;
        int cols, rows, scrollback;
        std::string input;
        int newCols, newRows;  // 0: no resize
        std::string after;
        std::string marks;  // "kind:text of its line", joined by "|"
    };
    const Case cases[] = {
        {"nothing dropped", 10, 4, 100, three, 0, 0, "", "A:$ c0|C:o0|A:$ c1|C:o1|A:$ c2|C:o2"},
        {"a full scrollback drops the oldest lines", 10, 2, 3, three, 0, 0, "", "A:$ c1|C:o1|A:$ c2|C:o2"},
        {"marks set after lines were dropped", 10, 2, 1, three + command(3), 0, 0, "", "A:$ c3|C:o3"},
        {"without a scrollback", 10, 2, 0, three, 0, 0, "", "C:o2"},
        {"erasing the scrollback", 10, 2, 100, three + "\x1b]133;A\x07$ \x1b[3J", 0, 0, "", "C:o2|A:$"},
        {"narrower: marks stay on the first row of their line", 10, 4, 100, longOutput, 5, 4, "", "C:01234|A:$"},
        {"re-flowed past the scrollback's limit", 10, 3, 0, longOutput, 5, 3, "", "A:$"},
        {"fewer rows push into a full scrollback", 10, 4, 1, command(0) + command(1), 10, 2, "", "A:$ c1|C:o1"},
        {"rows cut from the bottom take their marks", 10, 4, 100,
         "\x1b[4;1H\x1b]133;A\x07$ \x1b[2;1H\x1b]133;C\x07x\x1b[H", 10, 2, "", "C:x"},
        {"re-flowed behind the alternate screen", 10, 4, 100, longOutput + "\x1b[?1049hvim", 5, 4, "\x1b[?1049l",
         "C:01234|A:$"},
        {"fewer rows behind the alternate screen", 10, 4, 100, command(0) + command(1) + "\x1b[?1049h", 10, 2,
         "\x1b[?1049l", "A:$ c0|C:o0|A:$ c1|C:o1"},
    };
    for (const Case& c : cases) {
        for (const bool bytewise : {false, true}) {
            Terminal t(c.cols, c.rows);
            t.maxScrollback = c.scrollback;
            auto feed = [&](const std::string& s) {
                if (!bytewise)
                    t.feed(s);
                else
                    for (const char b : s)
                        t.feed(std::string_view(&b, 1));
            };
            feed(c.input);
            if (c.newCols > 0)
                t.resize(c.newCols, c.newRows);
            feed(c.after);
            EXPECT_EQ(marksText(t), c.marks) << c.name << (bytewise ? " (byte by byte)" : "");
        }
    }

    // A long flood under a full scrollback: the mark stays on its line until that line goes.
    Terminal t(20, 5);
    t.maxScrollback = 1000;
    t.feed("\x1b]133;A\x07$ marked\r\n");
    std::string flood;
    for (int i = 0; i < 999; ++i)
        flood += "line " + std::to_string(i) + "\r\n";
    t.feed(flood);
    EXPECT_EQ(marksText(t), "A:$ marked");
    t.feed("x\r\nx\r\nx\r\nx\r\nx\r\n");
    EXPECT_EQ(marksText(t), "");
}

TEST(TerminalModel, EraseScrollbackKeepsScreenAndMarks)
{
    Terminal t(10, 2);
    t.feed("a\r\nb\r\nc\x1b]133;A\x07");
    ASSERT_EQ(t.scrollbackCount(), 1);
    t.feed("\x1b[3J");
    EXPECT_EQ(t.scrollbackCount(), 0);
    EXPECT_EQ(screen(t), "b|c");
    EXPECT_EQ(marksText(t), "A:c");
}

TEST(TerminalModel, TextExtraction)
{
    Terminal t(10, 3);
    t.feed("hello   \r\nw\xe4\xb8\xadrld  \r\nlast");
    EXPECT_EQ(t.text({0, 1}, {2, 1}), "ello\nw\xe4\xb8\xadrld\nla");
    EXPECT_EQ(t.text({2, 1}, {0, 1}), t.text({0, 1}, {2, 1}));
    EXPECT_EQ(t.text({1, 0}, {1, 2}), "w\xe4\xb8\xad");
    EXPECT_EQ(t.text({2, 0}, {99, 99}), "last");
    EXPECT_EQ(t.text({5, 0}, {9, 0}), "");
}

TEST(TerminalModel, ScrolledViewMixesScrollbackAndGrid)
{
    Terminal t(5, 2);
    t.feed("a\r\nb\r\nc\r\nd");
    ASSERT_EQ(t.scrollbackCount(), 2);
    auto text = [](const VTRow& r) { return std::string(1, char(r[0].ch)); };
    EXPECT_EQ(text(t.line(0, 1)), "b");
    EXPECT_EQ(text(t.line(1, 1)), "c");
    EXPECT_EQ(text(t.line(0, 99)), "a");
    EXPECT_EQ(text(t.absLine(0)), "a");
    EXPECT_EQ(text(t.absLine(3)), "d");
    EXPECT_EQ(text(t.absLine(50)), "d");
}

TEST(TerminalModel, ResetsRestoreTheirDefinedState)
{
    Terminal t(10, 4);
    t.maxScrollback = 50;
    t.feed("x\r\n\r\n\r\n\r\ny\x1b]52;c;aGk=\x07");
    t.feed("\x1b[2;3r\x1b[1;4m\x1b[?25l\x1b[?7l\x1b[?1h\x1b[?2004h\x1b[?1003h\x1b[?1006h\x1b[?1004h");
    t.feed("\x1b]2;title\x07\x1b]133;A\x07\x1b[3g\x1b[?1049h\x1b[5n");
    t.feed("\x1b[?6h\x1b[4h\x1b)0\x0e\x1b[3;3H\x1b" "7\x1b[2;2H");
    t.feed("\x1b[!p");
    EXPECT_EQ(t.pen(), VTAttrs());
    EXPECT_EQ(t.scrollBottom(), 3);
    EXPECT_TRUE(t.cursorVisible);
    // Autowrap back on and normal cursor keys, as xterm does; the other modes stay.
    EXPECT_TRUE(t.autowrap);
    EXPECT_FALSE(t.appCursorKeys);
    EXPECT_TRUE(t.bracketedPaste && t.focusEvents && t.inAltScreen());
    EXPECT_FALSE(t.insertMode() || t.originMode());
    EXPECT_EQ(t.charsets(), VTCharsets());
    EXPECT_EQ(t.savedCursor(), SavedCursor());
    EXPECT_EQ(t.cursor(), std::make_pair(2, 1));  // the cursor stays (origin mode was on)

    t.feed("\x1b" "c");
    EXPECT_FALSE(t.inAltScreen());
    EXPECT_EQ(screen(t), "|||");
    EXPECT_TRUE(t.autowrap);
    EXPECT_FALSE(t.appCursorKeys || t.bracketedPaste || t.mouseSGR || t.focusEvents);
    EXPECT_EQ(t.mouseTracking, 0);
    EXPECT_FALSE(t.insertMode() || t.originMode());
    EXPECT_EQ(t.title, "");
    EXPECT_TRUE(t.marks.empty());
    EXPECT_EQ(t.tabStops()[8], true);
    EXPECT_EQ(t.scrollbackCount(), 1);  // kept
    EXPECT_EQ(t.maxScrollback, 50);
    EXPECT_EQ(t.takeClipboard(), "hi");
    EXPECT_EQ(orvane::test::take(t), "\x1b[0n");
}

TEST(Palette, IndexedCubeGreyAndBright)
{
    EXPECT_EQ(Palette::indexed(1), 0xFF5C57u);
    EXPECT_EQ(Palette::indexed(16), 0x000000u);
    EXPECT_EQ(Palette::indexed(17), 0x00005Fu);
    EXPECT_EQ(Palette::indexed(231), 0xFFFFFFu);
    EXPECT_EQ(Palette::indexed(232), 0x080808u);
    EXPECT_EQ(Palette::indexed(255), 0xEEEEEEu);
    EXPECT_EQ(Palette::color(VTColor::indexed(1), true), 0xFF7A75u);
    EXPECT_EQ(Palette::color(VTColor::indexed(9), true), 0xFF7A75u);
    EXPECT_EQ(Palette::color(VTColor::indexed(9), false), 0xFF7A75u);
    EXPECT_EQ(Palette::color(VTColor::indexed(200), true), Palette::indexed(200));
    EXPECT_EQ(Palette::color(VTColor::rgb(1, 2, 3), false), 0x010203u);
    EXPECT_EQ(Palette::color(VTColor::defaultColor(), true), std::nullopt);
}

TEST(SgrMouse, ReportsPressAndRelease)
{
    EXPECT_EQ(sgrMouse(0, 4, 9, true), "\x1b[<0;5;10M");
    EXPECT_EQ(sgrMouse(35, 0, 0, false), "\x1b[<35;1;1m");
}
