// Terminals under tmux's rules (Terminal::tmuxRules): the screens tmux 3.3a showed for the same
// bytes in a 9x3 pane (tests/tmux_compare.sh checks such screens against the real tmux).
#include "CharWidth.h"
#include "ScreenText.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <locale.h>

using namespace orvane;
using orvane::test::screen;

namespace {

// One screen as tmux showed it. An empty row is an empty string between the bars, so "ABCDEFGHI||"
// is three rows, the last two empty.
struct TmuxCase {
    const char* name;
    std::string_view bytes;
    const char* screen;  // rows joined by "|"
    int row, col;        // tmux's cursor: col 9, past the last column, for a pending wrap
};

// The cursor as tmux gives it.
std::pair<int, int> tmuxCursor(const Terminal& t)
{
    // tmux puts the cursor one past the last column where this model keeps a pending wrap, and
    // that counts only with autowrap on. So nine characters printed in the 9-column pane read as
    // (0, 9) rather than (0, 8).
    const bool past = t.pendingWrap() && t.autowrap;
    return {t.cursorRow(), past ? t.cols() : t.cursorCol()};
}

Terminal tmuxTerminal()
{
    // 9x3 is the pane the expected screens came from, so wraps and scrolls fall on the same bytes.
    Terminal t(9, 3);
    // Set before any byte is fed, since the rules decide where each byte lands.
    t.tmuxRules = true;
    return t;
}

}  // namespace

// Each case fed whole (the fast paths) and a byte at a time (the parser's slow path).
TEST(TmuxRules, ScreensAsTmuxShowedThem)
{
    // Two traced cases. CUB: from 9, CUB 3 gives column 6, X replaces G and the cursor ends on 7.
    // BS: "ABCDEFGHIJK" wraps JK onto row 1; CR goes to column 0, the first BS to row 0's column
    // 8, the second to 7, so X replaces H and the cursor ends on 8.
    const TmuxCase cases[] = {
        {"EL 0 erases nothing past the last column", "ABCDEFGHI\x1b[K", "ABCDEFGHI||", 0, 9},
        {"and the next character still wraps", "ABCDEFGHI\x1b[KX", "ABCDEFGHI|X|", 1, 1},
        {"EL 1 erases the row and keeps the wrap", "ABCDEFGHI\x1b[1KX", "|X|", 1, 1},
        {"ED 0 keeps the cursor's row", "ABCDEFGHI\r\nxyz\x1b[HABCDEFGHI\x1b[J", "ABCDEFGHI||", 0, 9},
        {"ICH does nothing", "ABCDEFGHI\x1b[@X", "ABCDEFGHI|X|", 1, 1},
        {"DCH does nothing", "ABCDEFGHI\x1b[PX", "ABCDEFGHI|X|", 1, 1},
        {"ECH does nothing", "ABCDEFGHI\x1b[XX", "ABCDEFGHI|X|", 1, 1},
        {"BS goes to the last column", "ABCDEFGHI\bX", "ABCDEFGHX||", 0, 9},
        {"CUB counts from past the last column", "ABCDEFGHI\x1b[3DX", "ABCDEFXHI||", 0, 7},
        {"LF keeps the cursor past the last column", "ABCDEFGHI\nX", "ABCDEFGHI||X", 2, 1},
        {"VPA keeps it", "ABCDEFGHI\x1b[2dX", "ABCDEFGHI||X", 2, 1},
        {"RI keeps it", "\r\nABCDEFGHI\x1bMX", "|XBCDEFGHI|", 1, 1},
        {"BS from the first column to the end of the row wrapping into it", "ABCDEFGHIJK\r\b\bX", "ABCDEFGXI|JK|", 0, 8},
        {"BS stays when the row above does not wrap", "ABC\r\nD\r\bX", "ABC|X|", 1, 1},
        {"IL leaves the cursor's column", "abc\x1b[LX", "   X|abc|", 0, 4},
        {"IL below the scroll region moves the rows to the screen's bottom", "a\r\nb\r\nc\x1b[1;2r\x1b[3;1H\x1b[LX", "a|b|X", 2, 1},
        {"DL above the scroll region", "a\r\nb\r\nc\x1b[2;3r\x1b[1;2H\x1b[MX", "bX|c|", 0, 2},
        {"REP repeats plain ASCII", "ab\x1b[3b", "abbbb||", 0, 5},
        {"REP repeats nothing beyond ASCII", "\xc3\xa9\x1b[3b", "é||", 0, 1},
        {"REP repeats nothing after a control sequence", "c\x1b[m\x1b[3b", "c||", 0, 1},
        {"REP stops at the end of the line", "ABCDEFG\x1b[9b", "ABCDEFGGG||", 0, 9},
        {"a wide character wrapping from the last column leaves it", "ABCDEFGHI\x1b[1;9H\xe4\xb8\xad", "ABCDEFGHI|中|", 1, 2},
        {"DECSTBM under origin mode homes to the screen's corner", "a\r\nb\x1b[?6h\x1b[2;3rX", "X|b|", 0, 1},
        {"DECCOLM clears the screen and homes the cursor", "abc\r\nd\x1b[?3lX", "X||", 0, 1},
        {"CHT, HPR, VPR, DECSEL and DECSTR do nothing", "ab\x1b[IX\x1b[2aY\x1b[eZ\x1b[?2K\x1b[2;3r\x1b[!p\x1b[3;1Hc\nd", "abXYZ|c| d", 2, 2},
        {"leaving mode 1047 keeps the cursor", "abc\x1b[?1047h\x1b[2;5H\x1b[?1047lX", "abc|    X|", 1, 5},
        {"a skin tone takes cells of its own", "a\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "b", "a👍🏽b||", 0, 6},
        {"VS16 does not widen", "a\xe2\x9d\xa4\xef\xb8\x8f" "b", "a❤️b||", 0, 3},
        {"a flag is two narrow letters", "a\xf0\x9f\x87\xab\xf0\x9f\x87\xb7" "b", "a🇫🇷b||", 0, 4},
        {"a keycap is one narrow cell", "a1\xef\xb8\x8f\xe2\x83\xa3" "b", "a1️⃣b||", 0, 3},
        {"a joiner joins the next character to the cell", "a\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7" "b", "a👨‍👩‍👧b||", 0, 4},
        {"a cell holds 21 bytes at most", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xe2\x80\x8d\xf0\x9f\x91\xa6" "b", "👨‍👩‍👧‍b||", 0, 3},
        {"plain ASCII after a joiner is printed as usual", "\xf0\x9f\x91\xa8\xe2\x80\x8dxy\xe4\xb8\xadz", "👨xy‍中z||", 0, 5},
        {"a joined character in the first column is dropped", "a\xe2\x80\x8d\r\n\xe4\xb8\xad" "b", "a|b|", 1, 1},
        {"combining marks join, none in the first column", "e\xcc\x81\xcc\xa3x\r\n\xcc\x81y", "ẹ́x|y|", 1, 1},
        {"glibc's wide characters", "\xf0\x97\x80\x80\xe2\x8c\xa9|", "𗀀〈|||", 0, 5},
        {"what glibc does not print is dropped", "a\xf0\x9f\xab\xa8" "b\xe2\x80\xa8" "c", "abc||", 0, 3},
        {"broken UTF-8 is dropped", "a\xe2\xe2\x82\xac" "b\x80" "c\xc3" "d\xed\xa0\x80" "e", "abcde||", 0, 5},
    };
    // Each case uses two fresh terminals, so no state from one way of feeding reaches the other.
    for (const TmuxCase& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal whole = tmuxTerminal();
        whole.feed(c.bytes);
        EXPECT_EQ(screen(whole), c.screen);
        EXPECT_EQ(tmuxCursor(whole), std::make_pair(c.row, c.col));
        Terminal bytewise = tmuxTerminal();
        // One-byte views split every escape sequence and every UTF-8 sequence across feeds. The
        // parser's slow path must then reach the same screen and cursor as the whole feed.
        for (const char b : c.bytes)
            bytewise.feed(std::string_view(&b, 1));
        EXPECT_EQ(screen(bytewise), c.screen);
        EXPECT_EQ(tmuxCursor(bytewise), std::make_pair(c.row, c.col));
    }
}

// The same bytes in a local terminal keep xterm's answers.
TEST(TmuxRules, LocalTerminalsKeepXtermsRules)
{
    // Without tmuxRules the same bytes follow xterm. After "ABCDEFGHI" the cursor stays on column
    // 8 with a wrap pending, so EL 0 erases the I, LF keeps column 8 on the next row, BS lands on
    // 7, and IL sends the cursor to column 0.
    const struct {
        std::string_view bytes;
        const char* screen;
        int row, col;
    } cases[] = {
        {"ABCDEFGHI\x1b[K", "ABCDEFGH||", 0, 8},
        {"ABCDEFGHI\nX", "ABCDEFGHI|        X|", 1, 8},
        {"ABCDEFGHI\bX", "ABCDEFGXI||", 0, 8},
        {"abc\x1b[LX", "X|abc|", 0, 1},
        {"a\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "b", "a\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "b||", 0, 4},
        {"a\xe2\x9d\xa4\xef\xb8\x8f" "b", "a\xe2\x9d\xa4\xef\xb8\x8f" "b||", 0, 4},
        {"a\xe2\xe2\x82\xac" "b", "a\xef\xbf\xbd\xe2\x82\xac" "b||", 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The cursor is read directly rather than through tmuxCursor, because these cases expect
        // column 8 with the wrap pending.
        Terminal t(9, 3);
        t.feed(c.bytes);
        EXPECT_EQ(screen(t), c.screen);
        EXPECT_EQ(std::make_pair(t.cursorRow(), t.cursorCol()), std::make_pair(c.row, c.col));
    }
}

TEST(TmuxRules, WidthsAreGlibcs)
{
    // The cases tmux's screens above turn on, whatever the C library here.
    EXPECT_EQ(glibcWidth(U'a'), 1);
    EXPECT_EQ(glibcWidth(0x1F44D), 2);  // thumbs up
    EXPECT_EQ(glibcWidth(0x1F3FD), 2);  // a skin tone: wide on its own
    EXPECT_EQ(glibcWidth(0x1F1EB), 1);  // a regional indicator
    EXPECT_EQ(glibcWidth(0x2764), 1);   // heavy black heart, narrow even before VS16
    EXPECT_EQ(glibcWidth(0xFE0F), 0);
    EXPECT_EQ(glibcWidth(0x200D), 0);
    EXPECT_EQ(glibcWidth(0x17000), 2);  // Tangut
    EXPECT_EQ(glibcWidth(0x1FAE8), -1);  // assigned only after glibc 2.36's Unicode
    EXPECT_EQ(glibcWidth(0x2028), -1);
    // The last code point and the first value beyond Unicode both count as unprintable.
    EXPECT_EQ(glibcWidth(0x10FFFF), -1);
    EXPECT_EQ(glibcWidth(0x110000), -1);

    // Every code point against the C library itself, where it is the one the table was made from.
    if (std::strcmp(gnu_get_libc_version(), "2.36") != 0)
        GTEST_SKIP() << "glibc " << gnu_get_libc_version() << " here; the table is glibc 2.36's";
    // The full comparison needs glibc 2.36 and a UTF-8 character type; otherwise wcwidth would
    // judge by another table or charset. Each missing condition skips the test rather than failing
    // it.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (utf8 == locale_t(nullptr))
        GTEST_SKIP() << "no C.UTF-8 locale";
    // uselocale changes only this thread's locale and returns the one before. That one is restored
    // at 390 before freelocale releases the UTF-8 locale.
    const locale_t before = uselocale(utf8);
    int differences = 0;
    // Every one of the 0x110000 code points is checked. Only the first 10 differences are
    // reported, but all are counted for the check at 392.
    for (char32_t c = 0; c < 0x110000; ++c) {
        const int expected = wcwidth(wchar_t(c));
        if (glibcWidth(c) != expected && ++differences <= 10)
            ADD_FAILURE() << std::hex << "U+" << uint32_t(c) << ": " << glibcWidth(c) << ", glibc " << expected;
    }
    uselocale(before);
    freelocale(utf8);
    EXPECT_EQ(differences, 0);
}
