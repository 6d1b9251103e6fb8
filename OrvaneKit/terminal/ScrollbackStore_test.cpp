// The scrollback store: every kind of line comes back as it went in.
#include "ScrollbackStore.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace orvane;

namespace {

VTAttrs colour(uint8_t fg, uint8_t bg = 0)
{
    VTAttrs a;
    a.setFg(VTColor::indexed(fg));
    if (bg != 0)
        a.setBg(VTColor::indexed(bg));
    return a;
}

// `text` from column 0 in one rendition, the rest of `cols` blank in `fillBg`.
VTRow textRow(const std::u32string& text, size_t cols, VTAttrs attrs = {}, uint8_t fillBg = 0)
{
    VTAttrs blank;
    if (fillBg != 0)
        blank.setBg(VTColor::indexed(fillBg));
    VTRow row(cols, VTCell{U' ', 0, 0, 0, blank});
    for (size_t i = 0; i < text.size() && i < cols; ++i)
        row[i] = VTCell{text[i], 0, 0, 0, attrs};
    return row;
}

void expectSame(const VTRow& got, const VTRow& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    EXPECT_EQ(got.wrapped, want.wrapped) << what;
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << what << ", cell " << i;
}

// A row made from a number, of any kind the table below has, for long runs.
VTRow varied(uint32_t n)
{
    const size_t cols = 1 + (n * 7919) % 230;
    std::u32string text;
    for (size_t i = 0; i < (n * 31) % (cols + 1); ++i)
        text += char32_t('a' + (n + i) % 26);
    VTRow row = textRow(text, cols, colour(uint8_t(n % 3)), uint8_t(n % 5 == 0 ? 4 : 0));
    if (n % 4 == 1 && !text.empty())
        row[0].attrs.bold = 1;  // two renditions: kept whole
    if (n % 6 == 2 && cols > 3) {
        row[1] = VTCell{U'界', 1, 0, 3, {}};
        row[2] = VTCell{U' ', 0, 1, 3, {}};
    }
    row.wrapped = n % 9 == 0;
    return row;
}

}  // namespace

TEST(ScrollbackStore, EveryKindOfLineComesBackAsItWent)
{
    struct Case {
        const char* what;
        VTRow row;
    };
    VTRow wideChar = textRow(U"ab", 10);
    wideChar[2] = VTCell{U'界', 1, 0, 0, {}};
    wideChar[3] = VTCell{U' ', 0, 1, 0, {}};
    VTRow mixed = textRow(U"plain and bold", 40);
    for (size_t i = 6; i < 9; ++i)
        mixed[i].attrs.bold = 1;
    VTRow linked = textRow(U"a link", 30);
    for (size_t i = 2; i < 6; ++i)
        linked[i].extra = 7;
    VTRow wrapped = textRow(U"goes on", 7);
    wrapped.wrapped = true;
    VTRow known = textRow(U"text", 80);
    known.blankFrom = 4;
    VTRow trailingSpaces = textRow(U"word    ", 20, colour(2));
    VTRow sharedHighBits = textRow(U"\u4E00\u4E01\u4EFF", 12, colour(5));
    VTRow highByteDiffers = textRow(U"\u0100\u0200", 12);
    VTRow fullRow = textRow(std::u32string(24, U'x'), 24, colour(1));
    fullRow[23].ch = U'y';

    const Case cases[] = {
        {"plain text and a blank end", textRow(U"hello world", 200)},
        {"text in a colour", textRow(U"coloured", 80, colour(3))},
        {"a blank end in a background colour", textRow(U"prompt", 50, {}, 4)},
        {"text whose rendition is the blank end's", textRow(U"same", 10, {}, 0)},
        {"two renditions", mixed},
        {"a hyperlink on part of the text", linked},
        {"a wide character", wideChar},
        {"a soft wrap", wrapped},
        {"a blank end the screen knew of", known},
        {"spaces in the text's colour before a default blank end", trailingSpaces},
        {"characters alike but for their low byte", sharedHighBits},
        {"characters differing above their low byte", highByteDiffers},
        {"a full row", fullRow},
        {"a blank row", textRow(U"", 80)},
        {"one cell", textRow(U"z", 1)},
        {"no cells", VTRow()},
    };
    ScrollbackStore d;
    for (const Case& c : cases)
        d.push(c.row, 100);
    ASSERT_EQ(d.count(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        expectSame(d[i], cases[i].row, cases[i].what);
    // Plain lines keep a byte a character: the 200-column line costs its 11 characters.
    EXPECT_LT(d.storedBytes(), 1500u);
}

TEST(ScrollbackStore, KeepsTheNewestLinesAcrossManyTurnsOfItsStore)
{
    constexpr size_t kLimit = 300;
    ScrollbackStore d;
    size_t most = 0;
    for (uint32_t n = 0; n < 20 * kLimit; ++n) {
        VTRow row = varied(n);
        if (n % 3 == 0)
            d.take(row, kLimit);  // as the screen hands its rows over
        else
            d.push(row, kLimit);
        most = std::max(most, d.storedBytes());
        if (n % 997 == 0 && n >= kLimit)
            for (size_t i = 0; i < kLimit; ++i)
                expectSame(d[i], varied(n + 1 - kLimit + uint32_t(i)), "line " + std::to_string(i));
    }
    EXPECT_EQ(d.count(), kLimit);
    for (size_t i = 0; i < kLimit; ++i)
        expectSame(d[i], varied(uint32_t(20 * kLimit - kLimit + i)), "at the end, line " + std::to_string(i));
    // Bounded by what the lines kept need, not by all that went through.
    EXPECT_LT(most, kLimit * 230 * sizeof(VTCell));

    d.dropOldest(kLimit - 2);
    ASSERT_EQ(d.count(), 2u);
    expectSame(d[0], varied(20 * kLimit - 2), "after dropping");
    d.push(varied(7), kLimit);
    expectSame(d[2], varied(7), "pushed after dropping");
    d.dropOldest(100);
    EXPECT_EQ(d.count(), 0u);
    EXPECT_EQ(d.storedBytes(), 0u);

    ScrollbackStore none;
    none.push(textRow(U"x", 3), 0);
    EXPECT_EQ(none.count(), 0u);
}

TEST(ScrollbackStore, NeighbouringLinesReadTogetherStayValid)
{
    ScrollbackStore d;
    for (uint32_t n = 0; n < 1000; ++n)
        d.push(varied(n), 1000);
    // As reflowing and searching do: hold one line while reading the next.
    for (size_t i = 0; i + 1 < d.count(); ++i) {
        const VTRow& a = d[i];
        const VTRow& b = d[i + 1];
        expectSame(a, varied(uint32_t(i)), "held line");
        expectSame(b, varied(uint32_t(i + 1)), "next line");
    }
    // Reading again after more lines arrive, or after clearing, gives the new lines.
    const VTRow& first = d[0];
    d.push(textRow(U"new", 5), 1000);
    expectSame(d[0], varied(1), "after a push at the limit");
    expectSame(first, varied(0), "a reference from before");
    d.clear();
    d.push(textRow(U"again", 5), 1000);
    expectSame(d[0], textRow(U"again", 5), "after clearing");
}

TEST(ScrollbackStore, VisitsEveryCellKept)
{
    ScrollbackStore d;
    VTRow row = textRow(U"ab", 90);
    row[0].extra = 5;
    row[1].extra = 5;
    d.push(row, 10);
    d.push(textRow(U"cd", 4, {}, 2), 10);
    std::set<uint32_t> extras;
    std::u32string chars;
    d.forEachCell([&](const VTCell& c) {
        extras.insert(c.extra);
        chars += c.ch;
    });
    EXPECT_EQ(extras, (std::set<uint32_t>{0, 5}));
    EXPECT_EQ(chars, U"ab cd ");
}

// A full row in more than one rendition is kept as it is and the screen gets the cells of a
// line gone before; any other row is copied and left as it was.
TEST(ScrollbackStore, FullRowsInManyRenditionsAreTakenWhole)
{
    auto twoColours = [](char32_t c) {
        std::u32string text;
        for (char32_t i = 0; i < 80; ++i)
            text += c + i % 2;
        VTRow row = textRow(text, 80, colour(1));
        for (size_t i = 40; i < 80; ++i)
            row[i].attrs = colour(2);
        return row;
    };
    ScrollbackStore d;
    for (int n = 0; n < 5; ++n) {
        VTRow row = twoColours(U'a' + char32_t(n));
        row.blankFrom = 80;  // what the screen knew of the row's own cells
        row.plainTo = 2;
        d.take(row, 3);
        EXPECT_EQ(row.blankFrom, VTRow::kUnknown) << n;
        EXPECT_EQ(row.plainTo, 0u) << n;
        // The first three leave the screen an empty row; then the oldest line's cells come back.
        EXPECT_EQ(row.size(), n < 3 ? 0u : 80u) << n;
    }
    for (size_t i = 0; i < 3; ++i)
        expectSame(d[i], twoColours(U'c' + char32_t(i)), "taken line " + std::to_string(i));
    EXPECT_EQ(d.storedBytes(), 0u);

    VTRow plain = textRow(U"plain", 80);
    VTRow shortMixed = textRow(U"ab", 80);
    shortMixed[1].attrs.bold = 1;
    for (VTRow* row : {&plain, &shortMixed}) {
        const VTRow before = *row;
        d.take(*row, 3);
        expectSame(*row, before, "a row copied");
        expectSame(d[2], before, "a row copied, kept");
    }
    std::u32string chars;
    d.forEachCell([&](const VTCell& c) { chars += c.ch; });
    std::u32string taken;
    for (const VTCell& c : twoColours(U'e'))
        taken += c.ch;
    EXPECT_EQ(chars, taken + U"plain ab ");  // the blank ends once
    d.dropOldest(1);
    expectSame(d[0], textRow(U"plain", 80), "after dropping the line taken whole");

    // With the ring full of copied lines there are no cells to give back: the row is copied.
    ScrollbackStore copied;
    copied.push(plain, 2);
    copied.push(plain, 2);
    VTRow full = twoColours(U'x');
    copied.take(full, 2);
    expectSame(full, twoColours(U'x'), "a row copied for want of cells to give back");
    expectSame(copied[1], twoColours(U'x'), "a row copied for want of cells to give back, kept");
}
