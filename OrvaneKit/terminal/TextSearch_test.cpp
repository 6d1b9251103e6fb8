// Finding text in the terminal's lines: wrapped rows, wide characters and clusters, the
// case rule, the scrollback.
#include "TextSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// "line:col-line:col" for each match, joined by spaces.
std::string shown(const std::vector<TextMatch>& matches)
{
    std::string s;
    for (const TextMatch& m : matches) {
        s += s.empty() ? "" : " ";
        s += std::to_string(m.first.line) + ":" + std::to_string(m.first.col) + "-" +
             std::to_string(m.last.line) + ":" + std::to_string(m.last.col);
    }
    return s;
}

} // namespace

TEST(TextSearch, FindsTextOnTheScreen)
{
    struct Case {
        const char* name;
        int cols;
        std::string output;
        std::string query;
        std::string matches;
    };
    const Case cases[] = {
        {"plain", 20, "hello world", "world", "0:6-0:10"},
        {"several on a line, none overlapping", 20, "aaaaa", "aa", "0:0-0:1 0:2-0:3"},
        {"on several lines", 20, "ab\r\nxab\r\n", "ab", "0:0-0:1 1:1-1:2"},
        {"no match", 20, "hello", "help", ""},
        {"empty query", 20, "hello", "", ""},
        {"invalid UTF-8 in the query", 20, "hello", "\xff\xfe", ""},
        {"a query longer than any line", 5, "abc", "abcdefgh", ""},
        // Lower case matches any case; a capital makes the case count.
        {"lower case query", 20, "Foo foo FOO", "foo", "0:0-0:2 0:4-0:6 0:8-0:10"},
        {"capital in the query", 20, "Foo foo FOO", "Foo", "0:0-0:2"},
        {"all capitals", 20, "Foo foo FOO", "FOO", "0:8-0:10"},
        {"accented Latin", 20, "\xc3\x84rger \xc3\xa4rger", "\xc3\xa4rger", "0:0-0:4 0:6-0:10"},
        {"accented capital", 20, "\xc3\x84rger \xc3\xa4rger", "\xc3\x84", "0:0-0:0"},
        {"Cyrillic", 20, "\xd0\x9c\xd0\xb8\xd1\x80 \xd0\xbc\xd0\xb8\xd1\x80", "\xd0\xbc\xd0\xb8\xd1\x80",
         "0:0-0:2 0:4-0:6"},
        {"Greek", 20, "\xce\xa3\xce\xb1 \xcf\x83\xce\xb1", "\xcf\x83\xce\xb1", "0:0-0:1 0:3-0:4"},
        // Soft wraps join rows; a line the program ended does not run on.
        {"across a soft wrap", 10, "abcdefghijKLMN", "jk", "0:9-1:0"},
        {"over two wraps", 4, "abcdefghij", "cdefghi", "0:2-2:0"},
        {"across a soft wrap into the third row", 4, "abcdefghij", "hij", "1:3-2:1"},
        {"not across a line break", 10, "abc\r\ndef", "cd", ""},
        {"not across a full line that was not wrapped", 3, "abc\r\ndef", "cd", ""},
        // Wide characters take both their cells; one that did not fit at the margin went on
        // to the next row, leaving a blank that is not part of the text.
        {"wide characters", 20,
         "ab\xe4\xb8\xad\xe6\x96\x87"
         "cd",
         "\xe6\x96\x87"
         "c",
         "0:4-0:6"},
        {"a wide character alone", 20,
         "ab\xe4\xb8\xad\xe6\x96\x87"
         "cd",
         "\xe4\xb8\xad", "0:2-0:3"},
        {"a wide character pushed to the next row", 5, "abcd\xe4\xb8\xad", "d\xe4\xb8\xad", "0:3-1:1"},
        // A character with its marks and an emoji sequence are each one cell of text: found
        // whole, never by a part.
        {"decomposed accent", 20, "cafe\xcc\x81 cafe", "cafe\xcc\x81", "0:0-0:3"},
        {"base letter of a cluster is not a match", 20, "e\xcc\x81 e", "e", "0:2-0:2"},
        {"emoji with a skin tone", 20,
         "a\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
         "b",
         "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
         "b",
         "0:1-0:3"},
        // Blanks after the end of a line are not text; blanks inside it are.
        {"trailing blanks", 20, "foo", "foo ", ""},
        {"inner blanks", 20, "o   o", "o   o", "0:0-0:4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(c.cols, 4);
        t.feed(c.output);
        EXPECT_EQ(shown(findText(t, c.query)), c.matches);
    }
}

// Lines in the scrollback are found at their absolute numbers, and a range limits the search
// to the screen (as on the alternate screen).
TEST(TextSearch, FindsMatchesInTheScrollbackAndWithinARange)
{
    Terminal t(10, 3);
    t.feed("line 0\r\nline 1\r\nline 2\r\nline 3\r\nline 4 and line\r\n5");
    ASSERT_EQ(t.scrollbackCount(), 4);
    // "line 4 and line" wrapped after 10 columns; "line" and "5" are on different lines.
    EXPECT_EQ(shown(findText(t, "line ")), "0:0-0:4 1:0-1:4 2:0-2:4 3:0-3:4 4:0-4:4");
    EXPECT_EQ(shown(findText(t, "line 1")), "1:0-1:5");
    EXPECT_EQ(shown(findText(t, "and line")), "4:7-5:4");
    EXPECT_EQ(shown(findText(t, "line", t.scrollbackCount())), "4:0-4:3 5:1-5:4");
    EXPECT_EQ(shown(findText(t, "line", 0, 2)), "0:0-0:3 1:0-1:3");
    EXPECT_EQ(shown(findText(t, "line", -5, 1000)).substr(0, 7), "0:0-0:3");
}

// A wrapped row at the end of the range stops there.
TEST(TextSearch, AWrappedRowAtTheEndOfTheRangeDoesNotReachBeyondIt)
{
    Terminal t(4, 3);
    t.feed("abcdefgh");
    EXPECT_EQ(shown(findText(t, "de")), "0:3-1:0");
    EXPECT_EQ(shown(findText(t, "de", 0, 1)), "");
    EXPECT_EQ(shown(findText(t, "ef", 1)), "1:0-1:1");
}

TEST(TextSearch, CaseFolding)
{
    const std::pair<char32_t, char32_t> pairs[] = {
        {U'A', U'a'},           {U'Z', U'z'},           {U'a', U'a'},           {U'1', U'1'},
        {U'\u00C9', U'\u00E9'}, {U'\u00D7', U'\u00D7'}, {U'\u0100', U'\u0101'}, {U'\u0101', U'\u0101'},
        {U'\u0141', U'\u0142'}, {U'\u0178', U'\u00FF'}, {U'\u0391', U'\u03B1'}, {U'\u03A3', U'\u03C3'},
        {U'\u0401', U'\u0451'}, {U'\u042F', U'\u044F'}, {U'\u1EA0', U'\u1EA1'}, {U'\uFF21', U'\uFF41'},
        {U'\u4E2D', U'\u4E2D'},
    };
    for (const auto& [upper, lower] : pairs)
        EXPECT_EQ(foldCase(upper), lower) << std::hex << uint32_t(upper);
    EXPECT_TRUE(matchesCase(U"fooBar"));
    EXPECT_TRUE(matchesCase(U"\u00C9t\u00E9"));
    EXPECT_FALSE(matchesCase(U"foo bar 42"));
    EXPECT_FALSE(matchesCase(U"\u4E2D\u6587"));
}
