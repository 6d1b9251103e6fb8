// Interpreter: byte strings in, screens, pens, modes, replies, titles, clipboard and marks out.
#include "ScreenText.h"
#include "SyncUpdate.h"

#include <gtest/gtest.h>

using namespace orvane;
using orvane::test::cellAt;
using orvane::test::screen;
using orvane::test::take;

namespace {

const std::string kFull(40, 'a');  // fills a 10x4 screen

struct ScreenCase {
    const char* name;
    std::string input;
    std::string screen;  // rows joined by "|"
    int row;
    int col;
};

// 10 columns x 4 rows.
const std::vector<ScreenCase> kScreenCases = {
    {"plain", "abc", "abc|||", 0, 3},
    {"crlf", "ab\r\ncd", "ab|cd||", 1, 2},
    {"lf keeps the column", "ab\ncd", "ab|  cd||", 1, 4},
    {"vt and ff are line feeds", "a\vb\fc", "a| b|  c|", 2, 3},
    {"bs stops at column 0", "\bx", "x|||", 0, 1},
    {"bs", "abc\b\bX", "aXc|||", 0, 2},
    {"ht", "a\tb", "a       b|||", 0, 9},
    {"ht past the last stop", "\t\t\tZ", "         Z|||", 0, 9},
    {"hts and tbc", "\x1b[3g\x1b[1;4H\x1bH\r\tx", "   x|||", 0, 4},
    {"tbc 0 clears one stop", "\x1b[1;9H\x1b[g\r\tx", "         x|||", 0, 9},
    {"cup clamps", "\x1b[99;99Hx", "|||         x", 3, 9},
    {"cup leading empty parameter", "\x1b[;5Hx", "    x|||", 0, 5},
    {"cup trailing empty parameter", "\x1b[3;Hx", "||x|", 2, 1},
    {"relative moves", "\x1b[3;5H\x1b[2A\x1b[3C\x1b[B\x1b[Dx", "|      x||", 1, 7},
    {"vpr and hpr", "\x1b[2e\x1b[3ax", "||   x|", 2, 4},
    {"parameter capped then clamped", "\x1b[999999Cx", "         x|||", 0, 9},
    {"cnl and cpl", "\x1b[2Ex\x1b[Fy", "|y|x|", 1, 1},
    {"cha hpa vpa", "\x1b[5Gx\x1b[3`y\x1b[3dz", "  y x||   z|", 2, 4},
    {"ed 0", kFull + "\x1b[2;3H\x1b[J", "aaaaaaaaaa|aa||", 1, 2},
    {"ed 1", kFull + "\x1b[2;3H\x1b[1J", "|   aaaaaaa|aaaaaaaaaa|aaaaaaaaaa", 1, 2},
    {"ed 2", kFull + "\x1b[2;3H\x1b[2J", "|||", 1, 2},
    {"ed unknown mode", kFull + "\x1b[2;3H\x1b[7J", "aaaaaaaaaa|aaaaaaaaaa|aaaaaaaaaa|aaaaaaaaaa", 1, 2},
    {"decsed acts as ed", kFull + "\x1b[2;3H\x1b[?2J", "|||", 1, 2},
    {"el 0", "abcdef\x1b[1;3H\x1b[K", "ab|||", 0, 2},
    {"el 1", "abcdef\x1b[1;3H\x1b[1K", "   def|||", 0, 2},
    {"el 2", "abcdef\x1b[1;3H\x1b[2K", "|||", 0, 2},
    {"decsel acts as el", "abcdef\x1b[1;3H\x1b[?K", "ab|||", 0, 2},
    {"ech", "abcdef\x1b[1;2H\x1b[2X", "a  def|||", 0, 1},
    {"ich drops cells at the end", "abcdefghij\x1b[1;2H\x1b[2@", "a  bcdefgh|||", 0, 1},
    {"dch", "abcdef\x1b[1;2H\x1b[2P", "adef|||", 0, 1},
    {"dch more than the row", "abcdef\x1b[1;2H\x1b[99P", "a|||", 0, 1},
    {"il", "1\r\n2\r\n3\r\n4\x1b[2;3H\x1b[L", "1||2|3", 1, 0},
    {"dl", "1\r\n2\r\n3\r\n4\x1b[2;3H\x1b[M", "1|3|4|", 1, 0},
    {"il outside the region", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[4;1H\x1b[L", "1|2|3|4", 3, 0},
    {"il inside the region", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1b[5L", "1|||4", 1, 0},
    {"su", "1\r\n2\r\n3\r\n4\x1b[2S", "3|4||", 3, 1},
    {"sd", "1\r\n2\r\n3\r\n4\x1b[T", "|1|2|3", 3, 1},
    {"line feeds scroll the region", "\x1b[2;3r\x1b[3;1Ha\nb\nc", "| b|  c|", 2, 3},
    {"below the region never scrolls", "\x1b[1;2r\x1b[4;1Hx\ny", "|||xy", 3, 2},
    {"ri at the top scrolls down", "a\x1bMb", " b|a||", 0, 2},
    {"ri in the middle moves up", "\x1b[3;1H\x1bMx", "|x||", 1, 1},
    {"nel", "ab\x1b" "Ecd", "ab|cd||", 1, 2},
    {"ind", "ab\x1b" "Dcd", "ab|  cd||", 1, 4},
    {"decsc and decrc", "\x1b[2;2H\x1b" "7\x1b[4;4H\x1b" "8x", "| x||", 1, 2},
    {"scosc and scorc", "\x1b[2;2H\x1b[s\x1b[4;4H\x1b[ux", "| x||", 1, 2},
    {"can abandons a csi", "\x1b[31\x18m", "m|||", 0, 1},
    {"sub abandons an escape", "\x1b\x1a" "c", "c|||", 0, 1},
    {"control inside csi runs first", "abc\x1b[2\rJ", "|||", 0, 0},
    {"esc final after intermediates ignored", "ab\x1b#3\x1b(%5", "ab|||", 0, 2},
    {"control after esc is swallowed", "ab\x1b\rx", "abx|||", 0, 3},
    {"esc esc is swallowed", "ab\x1b\x1b" "cx", "abcx|||", 0, 4},
    {"control inside esc intermediates", "ab\x1b(\rx", "ab|||", 0, 0},
    {"dcs leaves no trace", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab|||", 0, 2},
    {"apc ended by bel", "a\x1b_hello\x07" "b", "ab|||", 0, 2},
    {"sos and pm", "a\x1bXx\x1b\\\x1b^y\x07" "b", "ab|||", 0, 2},
    {"esc inside a string does not end it", "a\x1bPx\x1bqy\x07" "b", "ab|||", 0, 2},
    {"osc ended by esc [ starts a csi", "\x1b]0;t\x1b[2Cx", "  x|||", 0, 3},
    {"del is ignored", "a\x7f" "b", "ab|||", 0, 2},
    {"unrecognised sequences are consumed", "\x1b[5hx\x1b[2 qy\x1b[?2004$xz\x1b[=5cw\x1b[<1m", "xyzw|||", 0, 4},
    {"esc inside csi abandons it", "\x1b[31\x1b[1mX", "X|||", 0, 1},
    {"c1 controls as utf-8 are not shown", "a\xc2\x85\xc2\x9b" "b\xc2\xa0", "ab\xc2\xa0|||", 0, 3},
    {"utf-8", "\xe2\x82\xac", "\xe2\x82\xac|||", 0, 1},
    {"combining mark joins its base", "e\xcc\x81x", "e\xcc\x81x|||", 0, 2},
    {"marks stack on one base", "a\xcc\x81\xcc\xa3" "b", "a\xcc\x81\xcc\xa3" "b|||", 0, 2},
    {"mark in the first column is dropped", "\xcc\x81" "a", "a|||", 0, 1},
    {"mark joins a wide character", "\xe4\xb8\xad\xcc\x81x", "\xe4\xb8\xad\xcc\x81x|||", 0, 3},
    {"mark joins across a pending wrap", "123456789e\xcc\x81" "z", "123456789e\xcc\x81|z||", 1, 1},
    {"mark joins the cell left of a moved cursor", "ab\x1b[1G\x1b[C\xcc\x81", "a\xcc\x81" "b|||", 0, 1},
    {"vs16 widens a text emoji", "\xe2\x9d\xa4\xef\xb8\x8fx", "\xe2\x9d\xa4\xef\xb8\x8fx|||", 0, 3},
    {"vs16 leaves a letter narrow", "a\xef\xb8\x8fx", "a\xef\xb8\x8fx|||", 0, 2},
    {"vs16 in the last column stays narrow", "\x1b[10G\xe2\x9d\xa4\xef\xb8\x8fx",
     "         \xe2\x9d\xa4\xef\xb8\x8f|x||", 1, 1},
    {"vs16 widening into the last column", "\x1b[9G\xe2\x9d\xa4\xef\xb8\x8fx",
     "        \xe2\x9d\xa4\xef\xb8\x8f|x||", 1, 1},
    {"zwj sequence is one wide character", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbbx",
     "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbbx|||", 0, 3},
    {"zwj then a letter stays apart", "\xf0\x9f\x91\xa9\xe2\x80\x8d" "a",
     "\xf0\x9f\x91\xa9\xe2\x80\x8d" "a|||", 0, 3},
    {"zwj then a wide letter stays apart", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xe4\xb8\xad",
     "\xf0\x9f\x91\xa9\xe2\x80\x8d\xe4\xb8\xad|||", 0, 4},
    // Emoji sequences: skin tones, flags and keycaps are one wide character.
    {"skin tone joins its base", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdx", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdx|||", 0, 3},
    {"skin tone widens a narrow base", "\xe2\x98\x9d\xf0\x9f\x8f\xbbx", "\xe2\x98\x9d\xf0\x9f\x8f\xbbx|||", 0, 3},
    {"skin tone after a letter stays apart", "a\xf0\x9f\x8f\xbdx", "a\xf0\x9f\x8f\xbdx|||", 0, 4},
    {"skin tone after a non-base emoji stays apart", "\xf0\x9f\x98\x80\xf0\x9f\x8f\xbd",
     "\xf0\x9f\x98\x80\xf0\x9f\x8f\xbd|||", 0, 4},
    {"second skin tone stays apart", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xf0\x9f\x8f\xbf",
     "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xf0\x9f\x8f\xbf|||", 0, 4},
    {"skin tone in the first column stands alone", "\xf0\x9f\x8f\xbdx", "\xf0\x9f\x8f\xbdx|||", 0, 3},
    {"skin tone on a base across a pending wrap", "\x1b[9G\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdx",
     "        \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd|x||", 1, 1},
    {"toned zwj sequence is one character", "\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbbx",
     "\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbbx|||", 0, 3},
    {"flag is one wide character", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaax", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaax|||", 0, 3},
    {"two flags", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7x",
     "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7x|||", 0, 5},
    {"third regional indicator starts anew", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xabx",
     "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xabx|||", 0, 5},
    {"flag across a pending wrap", "\x1b[9G\xf0\x9f\x87\xa9\xf0\x9f\x87\xaax",
     "        \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa|x||", 1, 1},
    {"flag moved to the next row whole", "\x1b[10G\xf0\x9f\x87\xa9\xf0\x9f\x87\xaax",
     "|\xf0\x9f\x87\xa9\xf0\x9f\x87\xaax||", 1, 3},
    {"regional indicator after a letter stays apart", "a\xf0\x9f\x87\xaax", "a\xf0\x9f\x87\xaax|||", 0, 4},
    {"keycap is one wide character", "1\xef\xb8\x8f\xe2\x83\xa3x", "1\xef\xb8\x8f\xe2\x83\xa3x|||", 0, 3},
    {"keycap without vs16 stays narrow", "#\xe2\x83\xa3x", "#\xe2\x83\xa3x|||", 0, 2},
    {"utf-8 interrupted", "\xe2" "A", "\xef\xbf\xbd" "A|||", 0, 2},
    {"invalid lead byte", "\xff", "\xef\xbf\xbd|||", 0, 1},
    {"surrogate is one replacement", "\xed\xa0\x80", "\xef\xbf\xbd|||", 0, 1},
    {"overlong two bytes", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd|||", 0, 2},
    {"overlong three bytes", "\xe0\x80\xaf", "\xef\xbf\xbd|||", 0, 1},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd|||", 0, 1},
    {"escape interrupts utf-8", "\xe2\x82\x1b[2Cx", "\xef\xbf\xbd  x|||", 0, 4},
    // Character sets.
    {"dec graphics in g0", "\x1b(0lqk\x1b(Bq", "\u250c\u2500\u2510q|||", 0, 4},
    {"dec graphics table ends", "\x1b(0^_`~\x7f", "^\u00a0\u25c6\u00b7|||", 0, 4},
    {"so and si switch to g1", "\x1b)0q\x0eq\x0fq", "q\u2500q|||", 0, 3},
    {"other sets are ascii", "\x1b(0\x1b(Aq\x1b)0\x1b)B\x0eq", "qq|||", 0, 2},
    {"graphics leave utf-8 alone", "\x1b(0\xc3\xa9x", "\u00e9\u2502|||", 0, 2},
    {"charsets saved with the cursor", "\x1b(0\x1b" "7\x1b(B\x1b" "8q", "\u2500|||", 0, 1},
    {"shift saved with the cursor", "\x1b)0\x0e\x1b" "7\x0f\x1b" "8q", "\u2500|||", 0, 1},
    {"charsets kept across 1049", "\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lq", "\u2500|||", 0, 1},
    {"ris resets charsets", "\x1b(0\x0e\x1b" "cq", "q|||", 0, 1},
    {"decstr resets charsets", "\x1b(0\x1b[!pq", "q|||", 0, 1},
    // Insert mode, repeat, tabs.
    {"insert mode", "abcd\x1b[1;2H\x1b[4hXY\x1b[4lZ", "aXYZcd|||", 0, 4},
    {"insert pushes cells off the row", "abcdefghij\x1b[1;1H\x1b[4hX", "Xabcdefghi|||", 0, 1},
    {"insert a wide character", "abc\x1b[1;1H\x1b[4h\xe4\xb8\xad", "\xe4\xb8\xad" "abc|||", 0, 2},
    {"insert with line drawing", "ab\x1b[1;1H\x1b[4h\x1b(0q", "\u2500" "ab|||", 0, 1},
    {"rep", "ab\x1b[3b", "abbbb|||", 0, 5},
    {"rep default", "\xc3\xa9\x1b[b", "\u00e9\u00e9|||", 0, 2},
    {"rep wraps", "\x1b[1;9Hx\x1b[3b", "        xx|xx||", 1, 2},
    {"rep of a line", "\x1b(0q\x1b(B\x1b[2b", "\u2500\u2500\u2500|||", 0, 3},
    {"rep with nothing printed", "\x1b[3b", "|||", 0, 0},
    {"rep is not a c1", "a\xc2\x85\x1b[b", "aa|||", 0, 2},
    {"cht", "\x1b[Ix", "        x|||", 0, 9},
    {"cht stops at the last column", "\x1b[3Ix", "         x|||", 0, 9},
    {"cbt", "\x1b[1;10H\x1b[Zx", "        x|||", 0, 9},
    {"cbt to column 0", "\x1b[1;10H\x1b[5Zx\x1b[Zy", "y|||", 0, 1},
    {"ht at the last column keeps the pending wrap", "abcdefghij\tX", "abcdefghij|X||", 1, 1},
    {"ht to the last column", "\x1b[1;9H\tX", "         X|||", 0, 9},
    // Origin mode and margins.
    {"origin mode cup", "\x1b[2;3r\x1b[?6h\x1b[Hx", "|x||", 1, 1},
    {"origin mode cup confined", "\x1b[2;3r\x1b[?6h\x1b[9;1Hx", "||x|", 2, 1},
    {"origin mode vpa", "\x1b[2;3r\x1b[?6h\x1b[2dx", "||x|", 2, 1},
    {"origin mode set homes", "\x1b[2;3r\x1b[4;4H\x1b[?6hx", "|x||", 1, 1},
    {"origin mode reset homes", "\x1b[2;3r\x1b[?6h\x1b[2;2H\x1b[?6lx", "x|||", 0, 1},
    {"decstbm homes into the region", "\x1b[?6h\x1b[3;4rx", "||x|", 2, 1},
    {"cuu stops at the top margin", "\x1b[2;4r\x1b[3;1H\x1b[5Ax", "|x||", 1, 1},
    {"cud stops at the bottom margin", "\x1b[1;2r\x1b[5Bx", "|x||", 1, 1},
    {"cpl stops at the top margin", "\x1b[2;4r\x1b[3;5H\x1b[5Fx", "|x||", 1, 1},
    {"cuu above the region", "\x1b[3;4r\x1b[2;1H\x1b[5Ax", "x|||", 0, 1},
    {"cud below the region", "\x1b[1;2r\x1b[3;1H\x1b[5Bx", "|||x", 3, 1},
    {"origin saved with the cursor", "\x1b[2;3r\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8\x1b[9Hx", "||x|", 2, 1},
    // Alignment test and soft reset.
    {"decaln", "ab\x1b[2;3r\x1b[3;3H\x1b[31m\x1b#8", "EEEEEEEEEE|EEEEEEEEEE|EEEEEEEEEE|EEEEEEEEEE", 0, 0},
    {"decaln resets the margins", "\x1b[2;3r\x1b#8\x1b[4;1H\nx", "EEEEEEEEEE|EEEEEEEEEE|EEEEEEEEEE|x", 3, 1},
    {"decstr keeps the screen and cursor", "ab\x1b[!pc", "abc|||", 0, 3},
    {"decstr ends insert mode", "ab\x1b[1;1H\x1b[4h\x1b[!pX", "Xb|||", 0, 1},
    {"decstr ends origin mode", "\x1b[2;3r\x1b[?6h\x1b[!p\x1b[Hx", "x|||", 0, 1},
};

void feedBytewise(Terminal& t, const std::string& s)
{
    for (const char c : s)
        t.feed(std::string_view(&c, 1));
}

VTAttrs penAfter(const std::string& input)
{
    Terminal t(10, 2);
    t.feed(input);
    return t.pen();
}

VTAttrs fg(VTColor c)
{
    VTAttrs a;
    a.setFg(c);
    return a;
}

}  // namespace

TEST(TerminalParser, ScreenSnapshots)
{
    for (const auto& c : kScreenCases) {
        Terminal t(10, 4);
        t.feed(c.input);
        EXPECT_EQ(screen(t), c.screen) << c.name;
        EXPECT_EQ(t.cursor(), std::make_pair(c.row, c.col)) << c.name;
    }
}

// The parser keeps its state across calls: any split of the input gives the same result.
TEST(TerminalParser, SplitWritesGiveTheSameResult)
{
    for (const auto& c : kScreenCases) {
        Terminal whole(10, 4), bytes(10, 4), halves(10, 4);
        whole.feed(c.input);
        feedBytewise(bytes, c.input);
        const size_t mid = c.input.size() / 2;
        halves.feed(c.input.substr(0, mid));
        halves.feed(c.input.substr(mid));
        for (const Terminal* t : {&bytes, &halves}) {
            EXPECT_EQ(screen(*t), screen(whole)) << c.name;
            EXPECT_EQ(t->cursor(), whole.cursor()) << c.name;
            EXPECT_EQ(t->pen(), whole.pen()) << c.name;
            EXPECT_EQ(t->pendingWrap(), whole.pendingWrap()) << c.name;
        }
        EXPECT_EQ(bytes.generation(), c.input.size()) << c.name;
        EXPECT_EQ(whole.generation(), 1u) << c.name;
    }
}

TEST(TerminalParser, SelectGraphicRendition)
{
    VTAttrs boldRed = fg(VTColor::indexed(1));
    boldRed.bold = 1;
    VTAttrs all;
    all.bold = all.dim = all.italic = all.underline = all.inverse = 1;
    VTAttrs dimItalic;
    dimItalic.dim = 1;
    dimItalic.italic = 1;
    VTAttrs bgBright;
    bgBright.setBg(VTColor::indexed(15));
    VTAttrs rgbBg;
    rgbBg.setBg(VTColor::rgb(255, 0, 7));

    struct Case {
        std::string input;
        VTAttrs pen;
    } cases[] = {
        {"\x1b[1;31m", boldRed},
        {"\x1b[1;2;3;4;7m", all},
        {"\x1b[1;2;3;4;7;22;23;24;27m", VTAttrs()},
        {"\x1b[2;3;1;22;3m", [] { VTAttrs a; a.italic = 1; return a; }()},
        {"\x1b[1;31m\x1b[m", VTAttrs()},
        {"\x1b[1;31;0m", VTAttrs()},
        {"\x1b[2;3m\x1b[5;6m", [] { VTAttrs a; a.dim = a.italic = a.blink = 1; return a; }()},
        {"\x1b[2;3;5m\x1b[25m", dimItalic},
        {"\x1b[8;53m", [] { VTAttrs a; a.hidden = a.overline = 1; return a; }()},
        {"\x1b[8;53;28;55m", VTAttrs()},
        {"\x1b[8;53;0m", VTAttrs()},
        {"\x1b[31;39m", VTAttrs()},
        {"\x1b[107m", bgBright},
        {"\x1b[97m", fg(VTColor::indexed(15))},
        {"\x1b[90m", fg(VTColor::indexed(8))},
        {"\x1b[44;49m", VTAttrs()},
        {"\x1b[38;5;300m", fg(VTColor::indexed(255))},
        {"\x1b[38;2;10;20;30m", fg(VTColor::rgb(10, 20, 30))},
        {"\x1b[38:2:10:20:30m", fg(VTColor::rgb(10, 20, 30))},
        {"\x1b[48;2;999;0;7m", rgbBg},
        {"\x1b[31m\x1b[38;2;10;20m", fg(VTColor::indexed(1))},
        {"\x1b[38;2;1;4m", VTAttrs()},  // too short: the rest is consumed, underline is not set
        {"\x1b[38;5m", VTAttrs()},
        {"\x1b[38;7;1m", [] { VTAttrs a; a.bold = 1; return a; }()},  // 7 skipped, 1 applies
        {"\x1b[38m", VTAttrs()},
        {"\x1b[38;5;1;4m", [] { VTAttrs a = fg(VTColor::indexed(1)); a.underline = 1; return a; }()},
        {"\x1b[;1m", [] { VTAttrs a; a.bold = 1; return a; }()},
        // Sub-parameters stay with their parameter.
        {"\x1b[38:2::10:20:30m", fg(VTColor::rgb(10, 20, 30))},
        {"\x1b[38:2:0:10:20:30;1m", [] { VTAttrs a = fg(VTColor::rgb(10, 20, 30)); a.bold = 1; return a; }()},
        {"\x1b[38:5:300m", fg(VTColor::indexed(255))},
        {"\x1b[38:5:1:4m", fg(VTColor::indexed(1))},  // the 4 is not an underline
        {"\x1b[48:5:17m", [] { VTAttrs a; a.setBg(VTColor::indexed(17)); return a; }()},
        {"\x1b[38:2:1m\x1b[1:2m\x1b[3:1m", VTAttrs()},  // too short, unknown: ignored
        {"\x1b[9m", [] { VTAttrs a; a.strike = 1; return a; }()},
        {"\x1b[9;29m", VTAttrs()},
        {"\x1b[58:2::1:2:3;58;2;1;2;3;58;5;1;58:5:2;59m", VTAttrs()},  // no 2 (dim) or 1 (bold)
        {"\x1b[58;5;9;3m", [] { VTAttrs a; a.italic = 1; return a; }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(penAfter(c.input), c.pen) << c.input.substr(1);

    const std::pair<std::string, VTUnderline> underlines[] = {
        {"\x1b[4m", VTUnderline::Single},    {"\x1b[4:1m", VTUnderline::Single},
        {"\x1b[4:2m", VTUnderline::Double},  {"\x1b[21m", VTUnderline::Double},
        {"\x1b[4:3m", VTUnderline::Curly},   {"\x1b[4:4m", VTUnderline::Dotted},
        {"\x1b[4:5m", VTUnderline::Dashed},  {"\x1b[4:3m\x1b[4:0m", VTUnderline::None},
        {"\x1b[4:3m\x1b[24m", VTUnderline::None}, {"\x1b[4:3m\x1b[4:6m", VTUnderline::Curly},
        {"\x1b[4:3;4m", VTUnderline::Single}, {"\x1b[4:3m\x1b[m", VTUnderline::None},
    };
    for (const auto& [input, style] : underlines) {
        VTAttrs expected;
        expected.setUnderline(style);
        EXPECT_EQ(penAfter(input), expected) << input.substr(1);  // and nothing else (no italic)
    }

    Terminal t(10, 2);
    t.feed("\x1b[1;31mX");
    EXPECT_EQ(cellAt(t, 0, 0).attrs, boldRed);
}

TEST(TerminalParser, EraseUsesThePenBackgroundOnly)
{
    Terminal t(4, 2);
    t.feed("\x1b[1;4;7;31;42mab\x1b[1;1H\x1b[K");
    VTCell erased;
    erased.attrs.setBg(VTColor::indexed(2));
    EXPECT_EQ(cellAt(t, 0, 0), erased);
    t.feed("\x1b[2;1H\x1b[L");
    EXPECT_EQ(cellAt(t, 1, 3), erased);
}

TEST(TerminalParser, Replies)
{
    struct Case {
        std::string input;
        std::string reply;
    } cases[] = {
        {"\x1b[c", "\x1b[?62;4;22c"},
        {"\x1b[0c", "\x1b[?62;4;22c"},
        {"\x1b[1c", ""},
        {"\x1b[>c", "\x1b[>0;10;1c"},
        {"\x1b[>5;7c", "\x1b[>0;10;1c"},
        {"\x1b[=c", ""},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[5;10H\x1b[6n", "\x1b[5;10R"},
        {"\x1b[1;10Hxyz\x1b[6n", "\x1b[2;3R"},
        {"\x1b[1;10Hx\x1b[6n", "\x1b[1;10R"},  // pending wrap: column limited to the grid
        {"\x1b[?6n", ""},
        {"\x1b[3;5r\x1b[?6h\x1b[2;4H\x1b[6n", "\x1b[2;4R"},  // origin mode: from the region's top
        {"\x1b[7n", ""},
        {"\x1b[c\x1b[5n\x1b[>c", "\x1b[?62;4;22c\x1b[0n\x1b[>0;10;1c"},
    };
    for (const auto& c : cases) {
        Terminal t(10, 24);
        t.feed(c.input);
        EXPECT_EQ(take(t), c.reply) << c.input.substr(1);
        EXPECT_EQ(take(t), "");
    }
}

TEST(TerminalParser, RepliesOwedAreBounded)
{
    // A program that floods queries and never reads: what is owed stays under the cap, whole
    // replies only, and answers flow again once the owed ones are taken.
    Terminal t(10, 24);
    std::string flood;
    for (int i = 0; i < 200000; ++i)
        flood += "\x1b[c";
    t.feed(flood);
    const std::string owed = take(t);
    EXPECT_LE(owed.size(), Terminal::kMaxResponseBytes);
    EXPECT_GT(owed.size(), Terminal::kMaxResponseBytes / 2);
    EXPECT_EQ(owed.size() % std::string_view("\x1b[?62;4;22c").size(), 0u);
    t.feed("\x1b[5n");
    EXPECT_EQ(take(t), "\x1b[0n");
}

// Colour queries are answered with what the view shows, ended as the query was (BEL or ST);
// settings, unknown indices and malformed fields get no answer.
TEST(TerminalParser, ColorQueries)
{
    const std::string st = "\x1b\\";
    struct Case {
        std::string input;
        std::string reply;
    } cases[] = {
        {"\x1b]10;?\a", "\x1b]10;rgb:1212/3434/5656\a"},
        {"\x1b]11;?\a", "\x1b]11;rgb:0a0a/0b0b/fefe\a"},
        {"\x1b]11;?" + st, "\x1b]11;rgb:0a0a/0b0b/fefe" + st},
        {"\x1b]10;?;?" + st, "\x1b]10;rgb:1212/3434/5656" + st + "\x1b]11;rgb:0a0a/0b0b/fefe" + st},
        {"\x1b]10;rgb:ff/00/00;?\a", "\x1b]11;rgb:0a0a/0b0b/fefe\a"},  // 10 is set (ignored), 11 asked
        {"\x1b]11;?;?;?\a", "\x1b]11;rgb:0a0a/0b0b/fefe\a"},           // nothing after 11
        {"\x1b]11;#000000\a", ""},
        {"\x1b]11\a", ""},
        {"\x1b]11;?\x1b[5n", "\x1b]11;rgb:0a0a/0b0b/fefe" + st + "\x1b[0n"},  // ESC ends it too
        {"\x1b]4;1;?\a", "\x1b]4;1;rgb:ffff/5c5c/5757\a"},
        {"\x1b]4;196;?" + st, "\x1b]4;196;rgb:ffff/0000/0000" + st},
        {"\x1b]4;255;?;0;?\a", "\x1b]4;255;rgb:eeee/eeee/eeee\a\x1b]4;0;rgb:1b1b/1e1e/2626\a"},
        {"\x1b]4;1;rgb:00/00/00;1;?\a", "\x1b]4;1;rgb:ffff/5c5c/5757\a"},  // the palette is fixed
        {"\x1b]4;256;?\a", ""},
        {"\x1b]4;99999999999;?\a", ""},
        {"\x1b]4;-1;?\a", ""},
        {"\x1b]4;+1;?\a", ""},
        {"\x1b]4;x;?\a", ""},
        {"\x1b]4;;?\a", ""},
        {"\x1b]4;1\a", ""},
    };
    for (const auto& c : cases) {
        Terminal t(10, 3);
        t.setDefaultColors(0x123456, 0x0A0BFE);
        t.feed(c.input);
        EXPECT_EQ(take(t), c.reply) << c.input.substr(1);
        EXPECT_EQ(screen(t), "||") << c.input.substr(1);
    }

    // Before the view says otherwise: the glass look's text on its base colour.
    Terminal plain(10, 3);
    plain.feed("\x1b]10;?;?\a");
    EXPECT_EQ(take(plain), "\x1b]10;rgb:d7d7/dbdb/e3e3\a\x1b]11;rgb:0909/0b0b/1818\a");
}

TEST(TerminalParser, ScrollRegion)
{
    struct Case {
        std::string input;
        int top, bottom;
        bool homed;
    } cases[] = {
        {"\x1b[5;2r", 0, 23, false},
        {"\x1b[1;99r", 0, 23, false},
        {"\x1b[2;20r", 1, 19, true},
        {"\x1b[2;0r", 1, 23, true},
        {"\x1b[r", 0, 23, true},
        {"\x1b[24;24r", 0, 23, false},
        {"\x1b[2;20r\x1b[3r", 2, 23, true},
    };
    for (const auto& c : cases) {
        Terminal t(80, 24);
        t.feed("\x1b[10;10H");
        t.feed(c.input);
        EXPECT_EQ(t.scrollTop(), c.top) << c.input.substr(1);
        EXPECT_EQ(t.scrollBottom(), c.bottom) << c.input.substr(1);
        EXPECT_EQ(t.cursor() == std::make_pair(0, 0), c.homed) << c.input.substr(1);
    }
}

TEST(TerminalParser, PrivateModes)
{
    Terminal t(10, 3);
    t.feed("\x1b[?1;2004;1006;1004h\x1b[?25l\x1b[?7l");
    EXPECT_TRUE(t.appCursorKeys && t.bracketedPaste && t.mouseSGR && t.focusEvents);
    EXPECT_FALSE(t.cursorVisible || t.autowrap);
    t.feed("\x1b[?1;2004;1006;1004;25;7l\x1b[?25;7h");
    EXPECT_FALSE(t.appCursorKeys || t.bracketedPaste || t.mouseSGR || t.focusEvents);
    EXPECT_TRUE(t.cursorVisible && t.autowrap);

    t.feed("\x1b[?1002h\x1b[?1000h");
    EXPECT_EQ(t.mouseTracking, 1002);
    t.feed("\x1b[?1003l");
    EXPECT_EQ(t.mouseTracking, 1002);
    t.feed("\x1b[?1003h");
    EXPECT_EQ(t.mouseTracking, 1003);
    t.feed("\x1b[?1003l");
    EXPECT_EQ(t.mouseTracking, 0);
    t.feed("\x1b[?1003h\x1b[?1000l");
    EXPECT_EQ(t.mouseTracking, 0);

    t.feed("\x1b[1h\x1b[>1h");  // no marker, other markers: not DEC modes
    EXPECT_FALSE(t.appCursorKeys);

    // Focus reports and alternate scroll (on from the start): a soft reset keeps both, a
    // full reset turns focus reports off and alternate scroll back on.
    EXPECT_TRUE(t.alternateScroll);
    t.feed("\x1b[?1007l\x1b[?1004h");
    EXPECT_FALSE(t.alternateScroll);
    t.feed("\x1b[!p");
    EXPECT_TRUE(t.focusEvents);
    EXPECT_FALSE(t.alternateScroll);
    t.feed("\x1b" "c");
    EXPECT_FALSE(t.focusEvents);
    EXPECT_TRUE(t.alternateScroll);
    t.feed("\x1b[?1007l\x1b[?1007h");
    EXPECT_TRUE(t.alternateScroll);
}

// The keypad mode: ESC = and ESC > switch it, whole or split across reads; resets end it and
// a designation that ends in one of those characters is not taken for it.
TEST(TerminalParser, KeypadMode)
{
    struct Case {
        std::string input;
        bool keypad;
    } cases[] = {
        {"\x1b=", true},
        {"\x1b=\x1b>", false},
        {"\x1b=x\x1b[5;5H", true},
        {"\x1b=\x1b" "c", false},
        {"\x1b=\x1b[!p", false},
        {"\x1b(=", false},
        {"\x1b[?1h", false},
    };
    for (const auto& c : cases) {
        Terminal whole(10, 6), bytes(10, 6), halves(10, 6);
        whole.feed(c.input);
        feedBytewise(bytes, c.input);
        halves.feed(c.input.substr(0, c.input.size() / 2));
        halves.feed(c.input.substr(c.input.size() / 2));
        for (const Terminal* t : {&whole, &bytes, &halves})
            EXPECT_EQ(t->appKeypad, c.keypad) << c.input.substr(1);
        EXPECT_EQ(screen(whole), c.input.find('x') != std::string::npos ? "x|||||" : "|||||") << c.input.substr(1);
    }
}

TEST(TerminalParser, AlternateScreenModes)
{
    for (const char* mode : {"47", "1047", "1049"}) {
        Terminal t(6, 3);
        t.feed("main\x1b[2;3H\x1b[32m");
        t.feed(std::string("\x1b[?") + mode + "h");
        EXPECT_TRUE(t.inAltScreen()) << mode;
        EXPECT_EQ(screen(t), "||") << mode;
        EXPECT_EQ(t.cursor(), std::make_pair(1, 2)) << mode;  // not moved
        t.feed("alt\x1b[0m");
        t.feed(std::string("\x1b[?") + mode + "h");  // a second set keeps the first save
        t.feed("\x1b[H");
        t.feed(std::string("\x1b[?") + mode + "l");
        EXPECT_EQ(screen(t), "main||") << mode;
        EXPECT_EQ(t.cursor(), std::make_pair(1, 2)) << mode;
        EXPECT_EQ(t.pen().fg(), VTColor::indexed(2)) << mode;
    }
}

// Mode 2026 and DECRQM: fed whole, byte by byte and in halves, the flag and the answers are
// the same, and the screen keeps the text around them.
TEST(TerminalParser, SynchronizedOutputAndModeRequests)
{
    struct Case {
        std::string input;
        bool sync;
        std::string reply;
    } cases[] = {
        {"\x1b[?2026h", true, ""},
        {"\x1b[?2026h\x1b[?2026l", false, ""},
        {"\x1b[?25;2026h", true, ""},
        {"\x1b[2026h", false, ""},                   // no marker: an ANSI mode, not this one
        {"\x1b[?2026h\x1b" "c", false, ""},           // RIS ends it
        {"\x1b[?2026h\x1b[!p", true, ""},            // a soft reset does not
        {"\x1b[?2026$p", false, "\x1b[?2026;2$y"},
        {"\x1b[?2026h\x1b[?2026$p", true, "\x1b[?2026;1$y"},
        {"\x1b[?2004h\x1b[?2004$p\x1b[?1$p", false, "\x1b[?2004;1$y\x1b[?1;2$y"},
        {"\x1b[?1049h\x1b[?1049$p\x1b[?47$p", false, "\x1b[?1049;1$y\x1b[?47;1$y"},
        {"\x1b[?1002h\x1b[?1002$p\x1b[?1000$p", false, "\x1b[?1002;1$y\x1b[?1000;2$y"},
        {"\x1b[?25$p\x1b[?7$p\x1b[?1007$p", false, "\x1b[?25;1$y\x1b[?7;1$y\x1b[?1007;1$y"},
        {"\x1b[?12$p\x1b[?$p\x1b[?99999$p", false, "\x1b[?12;0$y\x1b[?0;0$y\x1b[?65535;0$y"},
        {"\x1b[4h\x1b[4$p\x1b[4l\x1b[4$p\x1b[20$p", false, "\x1b[4;1$y\x1b[4;2$y\x1b[20;0$y"},
        {"\x1b[>2026$p\x1b[?2026$$p\x1b[?2026 p", false, ""},  // other markers and intermediates
    };
    for (const auto& c : cases) {
        Terminal whole(10, 2), bytes(10, 2), halves(10, 2);
        const std::string input = "a" + c.input + "b";
        whole.feed(input);
        feedBytewise(bytes, input);
        halves.feed(input.substr(0, input.size() / 2));
        halves.feed(input.substr(input.size() / 2));
        for (Terminal* t : {&whole, &bytes, &halves}) {
            EXPECT_EQ(t->synchronizedOutput, c.sync) << c.input.substr(1);
            EXPECT_EQ(take(*t), c.reply) << c.input.substr(1);
        }
        if (c.input.find("\x1b" "c") == std::string::npos && c.input.find("1049") == std::string::npos) {
            EXPECT_EQ(screen(whole), "ab|") << c.input.substr(1);
        }
    }
}

// Where a view finds the start and the end of a synchronized update without parsing.
TEST(TerminalParser, FindSyncUpdate)
{
    struct Case {
        std::string bytes;
        std::optional<size_t> begin, end;  // offsets just past the sequence
    } cases[] = {
        {"", std::nullopt, std::nullopt},
        {"ab\x1b[?2026hcd", 10, std::nullopt},
        {"ab\x1b[?2026lcd", std::nullopt, 10},
        {"\x1b[?2026h\x1b[?2026l", 8, 16},
        {"\x1b[?1049;2026;25h", 16, std::nullopt},
        {"\x1b[?25;2026l", std::nullopt, 11},
        {"\x1b[?2026", std::nullopt, std::nullopt},           // cut off
        {"\x1b[?20260h\x1b[?202h\x1b[?12026h", std::nullopt, std::nullopt},
        {"\x1b[2026h\x1b[>2026h\x1b?2026h\x1b", std::nullopt, std::nullopt},
        {"\x1b[?999999999999999999992026h", std::nullopt, std::nullopt},
        {"\x1bP\x1b[?2026h\x1b\\", 10, std::nullopt},          // inside a string: the Terminal tells
        {"\x1b\x1b[?2026h", 9, std::nullopt},
        {"?why?\x1b[?2026h", 13, std::nullopt},
        {"?[?2026h\x1b[?2026l\x1b[??2026h", std::nullopt, 16},
    };
    for (const auto& c : cases) {
        const auto span = std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(findSyncUpdate(span, true), c.begin) << c.bytes;
        EXPECT_EQ(findSyncUpdate(span, false), c.end) << c.bytes;
    }
}

// DECSCUSR: fed whole, byte by byte and in halves, the shape is the same; it prints nothing.
TEST(TerminalParser, CursorShapes)
{
    using S = VTCursorShape;
    struct Case {
        std::string input;
        S shape;
    } cases[] = {
        {"", S::BlinkingBlock},
        {"\x1b[2 q", S::SteadyBlock},
        {"\x1b[2 q\x1b[0 q", S::BlinkingBlock},
        {"\x1b[2 q\x1b[ q", S::BlinkingBlock},
        {"\x1b[1 q", S::BlinkingBlock},
        {"\x1b[3 q", S::BlinkingUnderline},
        {"\x1b[4 q", S::SteadyUnderline},
        {"\x1b[5 q", S::BlinkingBar},
        {"\x1b[6 q", S::SteadyBar},
        {"\x1b[6 q\x1b[7 q", S::SteadyBar},          // out of range: ignored
        {"\x1b[6 q\x1b[?2 q\x1b[2q\x1b[2!q", S::SteadyBar},  // marker, no or other intermediate
        {"\x1b[6 q\x1b" "c", S::BlinkingBlock},        // RIS
        {"\x1b[6 q\x1b[!p", S::SteadyBar},             // a soft reset keeps it
        {"\x1b[4 q\x1b[?1049h", S::SteadyUnderline},   // not tied to the screen
    };
    for (const auto& c : cases) {
        Terminal whole(10, 2), bytes(10, 2), halves(10, 2);
        const std::string input = "a" + c.input + "b";
        whole.feed(input);
        feedBytewise(bytes, input);
        halves.feed(input.substr(0, input.size() / 2));
        halves.feed(input.substr(input.size() / 2));
        for (const Terminal* t : {&whole, &bytes, &halves})
            EXPECT_EQ(t->cursorShape(), c.shape) << c.input.substr(1);
        if (c.input.find("\x1b" "c") == std::string::npos && c.input.find("1049") == std::string::npos) {
            EXPECT_EQ(screen(whole), "ab|") << c.input.substr(1);
        }
    }
}

// The user's default shape is what DECSCUSR 0 and a full reset give; changing the default moves
// a cursor at the old default but not one a program chose.
TEST(TerminalParser, CursorShapeDefaultIsTheUsers)
{
    using S = VTCursorShape;
    const struct {
        std::string input;
        S shape;
    } cases[] = {
        {"", S::SteadyBar},
        {"\x1b[2 q", S::SteadyBlock},
        {"\x1b[2 q\x1b[0 q", S::SteadyBar},
        {"\x1b[2 q\x1b[ q", S::SteadyBar},
        {"\x1b[1 q", S::BlinkingBlock},
        {"\x1b[2 q\x1b"
         "c",
         S::SteadyBar},
    };
    for (const auto& c : cases) {
        Terminal whole(10, 2), bytes(10, 2);
        whole.setDefaultCursorShape(S::SteadyBar);
        bytes.setDefaultCursorShape(S::SteadyBar);
        whole.feed(c.input);
        feedBytewise(bytes, c.input);
        EXPECT_EQ(whole.cursorShape(), c.shape) << c.input.substr(1);
        EXPECT_EQ(bytes.cursorShape(), c.shape) << c.input.substr(1);
    }

    Terminal t(10, 2);
    t.setDefaultCursorShape(S::SteadyUnderline);
    EXPECT_EQ(t.cursorShape(), S::SteadyUnderline);
    t.feed("\x1b[5 q");
    t.setDefaultCursorShape(S::SteadyBlock);
    EXPECT_EQ(t.cursorShape(), S::BlinkingBar); // the program's choice stays
    t.feed("\x1b[0 q");
    EXPECT_EQ(t.cursorShape(), S::SteadyBlock);
}

TEST(TerminalParser, TitleFromOsc0And2)
{
    struct Case {
        std::string input;
        std::string title;
    } cases[] = {
        {"\x1b]0;ab\x07", "ab"},
        {"\x1b]2;ab\x1b\\", "ab"},
        {"\x1b]2;caf\xc3\xa9 \xe2\x9c\x93\x07", "caf\xc3\xa9 \xe2\x9c\x93"},
        {"\x1b]2;old\x07\x1b]1;x\x07", "old"},
        {"\x1b]2;old\x07\x1b]2;\x07", ""},
        {"\x1b]2;old\x07\x1b]2\x07", ""},
        {"\x1b]2;a;b\x07", "a;b"},
        {"\x1b]02;x\x07", ""},
        {"\x1b]2;x\x18y\x07", ""},  // CAN abandons the string
        {"\x1b]2;tab\there\x07", "tab\there"},
        {"\x1b]2;bad\xff\x07", "bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        Terminal t(10, 2);
        t.feed(c.input);
        EXPECT_EQ(t.title, c.title) << c.input.substr(1);
    }
}

TEST(TerminalParser, OscPayloadIsBounded)
{
    Terminal t(10, 2);
    t.feed("\x1b]2;");
    t.feed(std::string(100000, 'x'));
    t.feed("\x07");
    EXPECT_EQ(t.title.size(), 4095u - 2u + 1u);  // "2;" plus the text, then the last character
    EXPECT_EQ(screen(t), "|");
}

TEST(TerminalParser, ClipboardWrites)
{
    struct Case {
        std::string input;
        std::optional<std::string> clipboard;
    } cases[] = {
        {"\x1b]52;c;aGVsbG8gd29ybGQ=\x07", "hello world"},
        {"\x1b]52;;aGk\x07", "hi"},
        {"\x1b]52;c;aG\r\nk= \x07", "hi"},
        {"\x1b]52;c;aG*k=\x07", std::nullopt},
        {"\x1b]52;c;?\x07", std::nullopt},
        {"\x1b]52;c\x07", std::nullopt},
        {"\x1b]52;c;\x07", ""},
        {"\x1b]52;c;YQ\x07", "a"},
        {"\x1b]52;c;YWJ\x07", "ab"},
        {"\x1b]52;c;YWJjZ\x07", "abc"},  // a lone final character yields nothing
        {"\x1b]52;c;/w==\x07", "\xef\xbf\xbd"},
        {"\x1b]52;c;aGk=\x07\x1b]52;c;bw==\x07", "o"},
    };
    for (const auto& c : cases) {
        Terminal t(10, 2);
        t.feed(c.input);
        EXPECT_EQ(t.takeClipboard(), c.clipboard) << c.input.substr(1);
        EXPECT_EQ(t.takeClipboard(), std::nullopt);
    }
}

TEST(TerminalParser, ShellIntegrationMarks)
{
    Terminal t(10, 3);
    t.feed("a\r\nb\r\nc\r\nd");  // one line in the scrollback, cursor on screen row 2
    t.feed("\x1b]133;A\x07\x1b]133;B\x1b\\\x1b]133;C\x07");
    t.feed("\x1b]133;D;127\x07\x1b]133;D\x07\x1b]133;D;x\x07\x1b]133;D;-3;aid=1\x07");
    t.feed("\x1b]133;D;+4\x07\x1b]133;D;+-4\x07\x1b]133;D;99999999999999999999\x07\x1b]133;E\x07");
    const std::vector<VTMarkEntry> expected = {
        {3, VTMark::promptStart()},           {3, VTMark::commandStart()},
        {3, VTMark::outputStart()},           {3, VTMark::commandEnd(127)},
        {3, VTMark::commandEnd(std::nullopt)}, {3, VTMark::commandEnd(std::nullopt)},
        {3, VTMark::commandEnd(-3)},          {3, VTMark::commandEnd(4)},
        {3, VTMark::commandEnd(std::nullopt)}, {3, VTMark::commandEnd(std::nullopt)},
    };
    EXPECT_EQ(t.marks, expected);
}

// OSC 8 hyperlinks: fed whole, byte by byte and in halves, the same cells carry the same
// links, and the text itself is what it would be without them.
TEST(TerminalParser, Hyperlinks)
{
    const std::string a = "\x1b]8;;http://a\x07", end = "\x1b]8;;\x07";
    const std::string longUri = "http://x/" + std::string(Terminal::kMaxLinkBytes - 9, 'y');
    struct Case {
        std::string input;
        std::string linked;  // row 0, as test::linkedText shows it
    } cases[] = {
        {a + "ab" + end + "cd", "[http://a|ab]cd"},
        {"\x1b]8;;http://a\x1b\\ab\x1b]8;;\x1b\\" "cd", "[http://a|ab]cd"},  // ST ends them too
        {"x\x1b]8;id=7;http://a\x07" "ab" + end, "x[http://a id=7|ab]"},
        {"\x1b]8;k=v:id=p1:z;http://a\x07" "ab", "[http://a id=p1|ab]"},  // other params skipped
        {"\x1b]8;;http://a/?q=1;r=2\x07" "ab", "[http://a/?q=1;r=2|ab]"},  // ';' in the URI
        {a + "a\x1b]8;;http://b\x07" "b", "[http://a|a][http://b|b]"},   // one link ends another
        {a + "a\x1b]8;id=2;http://a\x07" "b", "[http://a|a][http://a id=2|b]"},
        {a + "a\x1b[0;1mb\x1b[mc", "[http://a|abc]"},                   // SGR leaves links alone
        {a + "a\x1b]8\x07" "b\x1b]8;id=1\x07" "c", "[http://a|abc]"},     // no URI field: ignored
        {a + "a\x1b]8;;" + longUri + "\x07" "b", "[http://a|a][" + longUri + "|b]"},
        {a + "a\x1b]8;;" + longUri + "z\x07" "b", "[http://a|a]b"},       // too long: no link
        {a + "a\x1b]8;;" + std::string(5000, 'h') + "\x07" "b", "[http://a|a]b"},  // past the OSC limit
        {a + "a\x1b]8;;http://\xc3\xa9\x07" "b", "[http://a|a]b"},       // not ASCII
        {a + "a\x1b]8;;http://a\tb\x07" "b", "[http://a|a]b"},           // a control inside
        {"\x1b]8;id=" + std::string(257, 'i') + ";http://a\x07" "ab", "[http://a|ab]"},  // id dropped
        {"\x1b]8;id=\xc3\xa9;http://a\x07" "ab", "[http://a|ab]"},
        {"\x1b]8;;http://a\x18" "ab", "ab"},                             // CAN abandons it
        {a + "\xe4\xb8\xad" "e\xcc\x81" + end + "!", "[http://a|\xe4\xb8\xad" "e\xcc\x81]!"},
        {a + "abcd\x1b[2G\x1b[2X", "[http://a|a]  [http://a|d]"},         // erasing leaves no link
        {a + "abcd\x1b[2G\x1b[P", "[http://a|acd]"},
        {a + "ab\x1b[G" + end + "\x1b[2@x", "x [http://a|ab]"},
        {a + "ab\x1b" "c" "cd", "cd"},                                  // RIS ends the link
        {a + "a\x1b[!pb", "[http://a|ab]"},                               // DECSTR does not
        {a + "a\x1b" "7" + end + "\x1b" "8b", "[http://a|a]b"},          // not saved with the cursor
        {a + "a\x1b[b", "[http://a|aa]"},                                 // REP
    };
    for (const auto& c : cases) {
        Terminal whole(10, 2), bytes(10, 2), halves(10, 2);
        whole.feed(c.input);
        feedBytewise(bytes, c.input);
        halves.feed(c.input.substr(0, c.input.size() / 2));
        halves.feed(c.input.substr(c.input.size() / 2));
        for (const Terminal* t : {&whole, &bytes, &halves}) {
            EXPECT_EQ(test::linkedText(*t, t->line(0)), c.linked) << c.input.substr(1);
            EXPECT_EQ(screen(*t), screen(whole)) << c.input.substr(1);
        }
    }
    Terminal t(20, 2);
    t.feed(a + "ab" + end + "cd");
    EXPECT_EQ(t.rowText(0), "abcd");
    EXPECT_EQ(t.text({0, 0}, {0, 19}), "abcd");
}

// SGR 58 sets the underline colour in every form 38 takes, 59 and 0 reset it; the rest of
// the pen is left alone. Printed cells carry it, and it is saved with the cursor.
TEST(TerminalParser, UnderlineColor)
{
    const VTColor none, nine = VTColor::indexed(9), rgb = VTColor::rgb(1, 2, 3);
    struct Case {
        std::string input;
        VTColor color;
    } cases[] = {
        {"\x1b[58;2;1;2;3m", rgb},
        {"\x1b[58:2::1:2:3m", rgb},
        {"\x1b[58:2:1:2:3m", rgb},
        {"\x1b[58:2:0:1:2:3m", rgb},
        {"\x1b[58;2;1;2;3;4m", rgb},
        {"\x1b[58;5;9m", nine},
        {"\x1b[58:5:9m", nine},
        {"\x1b[58;5;300m", VTColor::indexed(255)},
        {"\x1b[58;5;9;59m", none},
        {"\x1b[58;5;9m\x1b[0m", none},
        {"\x1b[58;5;9m\x1b[m", none},
        {"\x1b[58;5;9m\x1b[24;39;49m", nine},  // not an underline off or a colour reset
        {"\x1b[58;5;9m\x1b[58;2;1;2m", nine},  // too short
        {"\x1b[58;5;9m\x1b[58:2:1m", nine},
        {"\x1b[58;5;9m\x1b[!p", none},
        {"\x1b[58;5;9m\x1b" "7\x1b[59m\x1b" "8", nine},
        {"\x1b[58;5;9m\x1b[?1049h\x1b[59m\x1b[?1049l", nine},
        {"\x1b[58;5;9m\x1b" "c", none},
    };
    for (const auto& c : cases) {
        Terminal whole(10, 2), bytes(10, 2), halves(10, 2);
        whole.feed(c.input);
        feedBytewise(bytes, c.input);
        halves.feed(c.input.substr(0, c.input.size() / 2));
        halves.feed(c.input.substr(c.input.size() / 2));
        for (const Terminal* t : {&whole, &bytes, &halves})
            EXPECT_EQ(t->penExtra().underlineColor, c.color) << c.input.substr(1);
    }

    Terminal t(10, 2);
    t.feed("\x1b[4;1;58:2::9:8:7mab\x1b[59mc\xe4\xb8\xad\x1b[58;5;2m\xe4\xb8\xad");
    VTAttrs pen;
    pen.bold = 1;
    pen.setUnderline(VTUnderline::Single);
    EXPECT_EQ(t.pen(), pen);
    const VTColor expected[] = {VTColor::rgb(9, 8, 7), VTColor::rgb(9, 8, 7), none, none, none,
                                VTColor::indexed(2), VTColor::indexed(2)};
    for (int col = 0; col < 7; ++col) {
        const VTExtra* e = t.extra(cellAt(t, 0, col));
        EXPECT_EQ(e ? e->underlineColor : none, expected[col]) << col;
        EXPECT_EQ(cellAt(t, 0, col).attrs, pen) << col;
    }
}

TEST(TerminalParser, MarksAreBounded)
{
    Terminal t(10, 3);
    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "\x1b]133;A\x07";
    t.feed(many);
    EXPECT_EQ(t.marks.size(), 10000u);
    t.feed("\x1b]133;C\x07");
    EXPECT_EQ(t.marks.size(), 9001u);
    EXPECT_EQ(t.marks.back().mark, VTMark::outputStart());
}

TEST(TerminalParser, CsiParametersAreBounded)
{
    Terminal t(10, 2);
    std::string many = "\x1b[";
    for (int i = 0; i < 100000; ++i)
        many += "1;";
    t.feed(many + "31mX");
    EXPECT_EQ(cellAt(t, 0, 0).ch, U'X');
    EXPECT_TRUE(cellAt(t, 0, 0).attrs.bold);
    EXPECT_EQ(t.parserState(), VTState::Ground);
}

// Input that arrives in one piece is taken in large steps (whole CSI sequences, 24-bit
// colours, runs of printable or UTF-8 text); one byte at a time it goes through the state
// machine. Every cell, the cursor, the pen, the scrollback and the replies must agree.
// The title string after each case only keeps the end of the buffer far away, so that
// the large steps are taken; it leaves the screen alone.
TEST(TerminalParser, WholeBuffersAndSingleBytesAgree)
{
    const std::string farEnd = "\x1b]2;" + std::string(64, 't') + "\x07";
    const std::vector<std::string> cases = {
        "\x1b[38;2;1;22;255mA\x1b[48;2;9;99;199mB\x1b[38;2;0;0;0mC",
        "\x1b[38;2;1000;0;7mA\x1b[48;2;256;255;9999mB",  // clamped components
        "\x1b[38;2;;1;2mA\x1b[38;2;1;;2mB\x1b[38;2;1;2;mC",
        "\x1b[38:2:1:2:3mA\x1b[38;2:1;2;3mB",
        "\x1b[4:3mA\x1b[38:2::1:2:3mB\x1b[58:5:9;9mC\x1b[48:2:0:9:8:7;21mD\x1b[1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7;4mE",
        "\x1b[38;2;1;2mA\x1b[38;2;1mB\x1b[38;2mC",         // too short
        "\x1b[38;2;1;2;3;4mA\x1b[48;2;1;2;3;7;1mB",       // more after the colour
        "\x1b[38;2;1;2;3HA\x1b[48;2;1;2;3@B",              // other finals
        "\x1b[?38;2;1;2;3mA\x1b[38;2;1;2;3 mB",           // marker, intermediate
        "\x1b[38;5;200;48;5;17;1;4;7mA\x1b[39;49;22mB",
        "\x1b[38;5;00017mA\x1b[48;5;0000201mB\x1b[38;5;000000202mC\x1b[48;5;0000000000203mD",
        "\x1b[2;5H\x1b[1;31;42mA\x1b[0K\x1b[2;3r\x1b[3;1H\n\nB\x1b[44m\x1bMC\x1b[2L\x1b[M",
        "\x1b[123456789;2HA\x1b[00000000003;0004HB\x1b[65535;65536;99999CC",
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23mA",
        "\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;31mA\x1b[;mB",
        "\x1b[3;1?HA\x1b[?1;2004h\x1b[?25lB\x1b[>cC\x1b[6nD\x1b[cE",
        "\x1b[2\r;3HA\x1b[1\x1b[2JB\x1b[3\x18" "4HC\x1b[12\xc3\xa9HD",
        "\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80 abc\xc3\xa9\xcc\x81\xe2\x80\x8b",
        "abcdefghi\xe4\xb8\xad" "abcdefgh\xf0\x9f\x98\x80\xe4\xb8\xad",  // wide at the last column
        "\xe2\x82x\xf0\x9f\x98y\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff\x80z",
        "\x1b[?7labcdefghijklmnop\xe4\xb8\xad\x1b[?7hqrstuvwxyz",
        "0123456789012345678901234567890123456789abcdefghijklmnopqrstuvwxyz\r\n\r\nend\x7f\t\b!",
        "\x1b(0lqqqqqqqqqqqk\x1b(Babc\x1b)0\x0exqx\x0fxqx\x1b[4b",  // line drawing
        "abcdefgh\x1b[1;3H\x1b[4hxyz\xe4\xb8\xad\xc3\xa9q\x1b[4lrst",  // insert mode
        "ab\x1b[5b\xc3\xa9\x1b[12b\xc2\x85\x1b[2b\xe4\xb8\xad\x1b[3b",   // repeat, c1
    };
    for (const auto& c : cases) {
        const std::string input = c + farEnd;
        Terminal whole(10, 4), bytes(10, 4);
        whole.feed(input);
        feedBytewise(bytes, input);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(whole.line(r), bytes.line(r)) << "row " << r << " of " << c.substr(1);
        EXPECT_EQ(whole.scrollbackCount(), bytes.scrollbackCount()) << c.substr(1);
        for (int n = 0; n < std::min(whole.scrollbackCount(), bytes.scrollbackCount()); ++n)
            EXPECT_EQ(whole.absLine(n), bytes.absLine(n)) << "line " << n << " of " << c.substr(1);
        EXPECT_EQ(whole.cursor(), bytes.cursor()) << c.substr(1);
        EXPECT_EQ(whole.pendingWrap(), bytes.pendingWrap()) << c.substr(1);
        EXPECT_EQ(whole.pen(), bytes.pen()) << c.substr(1);
        EXPECT_EQ(whole.scrollTop(), bytes.scrollTop()) << c.substr(1);
        EXPECT_EQ(whole.scrollBottom(), bytes.scrollBottom()) << c.substr(1);
        EXPECT_EQ(whole.autowrap, bytes.autowrap) << c.substr(1);
        EXPECT_EQ(take(whole), take(bytes)) << c.substr(1);
    }
}
