// Layout strings: what tmux prints, what a newer tmux may print, and what a hostile server may.
#include "LayoutString.h"
#include "LayoutTestPrinting.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

namespace {

using Leaves = std::vector<std::pair<uint32_t, CellRect>>;

PaneNode leaf(uint32_t id, int x, int y, int cols, int rows)
{
    return PaneNode::leaf(id, {x, y, cols, rows});
}

}  // namespace

// Layouts printed by tmux 3.3a (`display -p '#{window_layout}'`), each with its panes as tmux's
// own `list-panes -F '#{pane_id} #{pane_left},#{pane_top} #{pane_width}x#{pane_height}'` gave
// them, in the layout's order.
TEST(LayoutString, ReadsTmuxLayoutsAtTmuxsGeometry)
{
    struct Case {
        const char* how;
        const char* layout;
        Leaves panes;
    } cases[] = {
        {"one pane", "b25d,80x24,0,0,0", {{0, {0, 0, 80, 24}}}},
        {"a window of one cell", "62e0,1x1,0,0,11", {{11, {0, 0, 1, 1}}}},
        {"split-window -h",
         "8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}",
         {{0, {0, 0, 40, 24}}, {1, {41, 0, 39, 24}}}},
        {"then -v on the right",
         "d67e,80x24,0,0{40x24,0,0,0,39x24,41,0[39x12,41,0,1,39x11,41,13,2]}",
         {{0, {0, 0, 40, 24}}, {1, {41, 0, 39, 12}}, {2, {41, 13, 39, 11}}}},
        {"then -v on the left",
         "1742,80x24,0,0{40x24,0,0[40x12,0,0,0,40x11,0,13,3],39x24,41,0[39x12,41,0,1,39x11,41,13,2]}",
         {{0, {0, 0, 40, 12}}, {3, {0, 13, 40, 11}}, {1, {41, 0, 39, 12}}, {2, {41, 13, 39, 11}}}},
        {"three levels deep",
         "4dc0,80x24,0,0{40x24,0,0[40x12,0,0,0,40x11,0,13,3],39x24,41,0[39x12,41,0,1,39x11,41,13{19x11,41,13,"
         "2,19x11,"
         "61,13,4}]}",
         {{0, {0, 0, 40, 12}},
          {3, {0, 13, 40, 11}},
          {1, {41, 0, 39, 12}},
          {2, {41, 13, 19, 11}},
          {4, {61, 13, 19, 11}}}},
        {"tiled",
         "b7df,200x50,0,0[200x16,0,0{99x16,0,0,5,100x16,100,0,6},200x16,0,17{99x16,0,17,7,100x16,100,17,8},"
         "200x16,0,"
         "34{99x16,0,34,9,100x16,100,34,10}]",
         {{5, {0, 0, 99, 16}},
          {6, {100, 0, 100, 16}},
          {7, {0, 17, 99, 16}},
          {8, {100, 17, 100, 16}},
          {9, {0, 34, 99, 16}},
          {10, {100, 34, 100, 16}}}},
        {"six side by side, evened out",
         "9b58,200x50,0,0{32x50,0,0,5,32x50,33,0,6,32x50,66,0,7,32x50,99,0,8,32x50,132,0,9,35x50,165,0,10}",
         {{5, {0, 0, 32, 50}},
          {6, {33, 0, 32, 50}},
          {7, {66, 0, 32, 50}},
          {8, {99, 0, 32, 50}},
          {9, {132, 0, 32, 50}},
          {10, {165, 0, 35, 50}}}},
        {"a main pane beside five stacked",
         "7f3c,200x50,0,0{80x50,0,0,5,119x50,81,0[119x9,81,0,6,119x9,81,10,7,119x9,81,20,8,119x9,81,30,9,"
         "119x10,81,"
         "40,10]}",
         {{5, {0, 0, 80, 50}},
          {6, {81, 0, 119, 9}},
          {7, {81, 10, 119, 9}},
          {8, {81, 20, 119, 9}},
          {9, {81, 30, 119, 9}},
          {10, {81, 40, 119, 10}}}},
        {"a zoomed pane (window_visible_layout)", "aca5,200x50,0,0,8", {{8, {0, 0, 200, 50}}}},
        // After kill-pane tmux keeps a left-right split inside a left-right split.
        {"left-right inside left-right",
         "b691,80x24,0,0{40x24,0,0{29x24,0,0,0,10x24,30,0,9},39x24,41,0{19x24,41,0,2,19x24,61,0,4}}",
         {{0, {0, 0, 29, 24}}, {9, {30, 0, 10, 24}}, {2, {41, 0, 19, 24}}, {4, {61, 0, 19, 24}}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseLayout(c.layout);
        ASSERT_TRUE(parsed) << c.how;
        EXPECT_EQ(leaves(parsed->root), c.panes) << c.how;
        EXPECT_TRUE(parsed->checksumMatches) << c.how;
        EXPECT_TRUE(parsed->complete) << c.how;
        EXPECT_TRUE(parsed->unplaced.empty()) << c.how;
    }
}

TEST(LayoutString, KeepsTheTreeAsWritten)
{
    const auto parsed = parseLayout("d67e,80x24,0,0{40x24,0,0,0,39x24,41,0[39x12,41,0,1,39x11,41,13,2]}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->root,
              PaneNode::split(Axis::LeftRight, {0, 0, 80, 24},
                              {leaf(0, 0, 0, 40, 24),
                               PaneNode::split(Axis::TopBottom, {41, 0, 39, 24},
                                               {leaf(1, 41, 0, 39, 12), leaf(2, 41, 13, 39, 11)})}));

    // tmux prints neither, but both are whole: a window away from 0,0 is moved there, and a split
    // of one child that fills it is that child.
    EXPECT_EQ(
        parseLayout("abcd,80x24,3,2{40x24,3,2,1,39x24,44,2,2}")->root,
        PaneNode::split(Axis::LeftRight, {0, 0, 80, 24}, {leaf(1, 0, 0, 40, 24), leaf(2, 41, 0, 39, 24)}));
    const auto one = parseLayout("abcd,80x24,0,0[80x24,0,0,7]");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->root, leaf(7, 0, 0, 80, 24));
    EXPECT_TRUE(one->complete);
}

// What layoutText writes is tmux's own text, and reads back as the same tree.
TEST(LayoutString, WritesWhatTmuxPrints)
{
    for (const char* text : {"b25d,80x24,0,0,0", "d67e,80x24,0,0{40x24,0,0,0,39x24,41,0[39x12,41,0,1,39x11,41,13,2]}",
                             "3d92,80x24,0,0[80x12,0,0{40x12,0,0,0,19x12,41,0,2,19x12,61,0,3},80x5,0,13,1,80x5,0,19,4]"}) {
        const auto parsed = parseLayout(text);
        ASSERT_TRUE(parsed && parsed->complete && parsed->checksumMatches) << text;
        EXPECT_EQ(layoutText(parsed->root), text);
    }
}

// tmux's checksum covers the text after the comma; a wrong one is reported and the layout is kept.
TEST(LayoutString, Checksum)
{
    EXPECT_EQ(layoutChecksum("80x24,0,0,0"), 0xb25d);
    EXPECT_EQ(layoutChecksum("80x24,0,0{40x24,0,0,0,39x24,41,0,1}"), 0x8205);
    EXPECT_EQ(layoutChecksum("80x24,0,0{40x24,0,0,129,39x24,41,0,130}"), 0x6c56);
    EXPECT_EQ(layoutChecksum(""), 0);

    struct Case {
        const char* layout;
        bool matches;
    } cases[] = {
        {"8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}", true},
        {"8205,80x24,0,0{40x24,0,0,1,39x24,41,0,0}", false},  // same text length, panes swapped
        {"8204,80x24,0,0{40x24,0,0,0,39x24,41,0,1}", false},
        {"B25D,80x24,0,0,0", true},
        {"b25d0,80x24,0,0,0", false},
        {"xyzw,80x24,0,0,0", false},
        {",80x24,0,0,0", false},
    };
    for (const auto& c : cases) {
        const auto parsed = parseLayout(c.layout);
        ASSERT_TRUE(parsed) << c.layout;
        EXPECT_EQ(parsed->checksumMatches, c.matches) << c.layout;
        EXPECT_TRUE(parsed->complete) << c.layout;
    }
}

// What the reader does not know still gives the window a tab: the part that tiles the window,
// else one pane of the whole window.
TEST(LayoutString, UnknownTextStillGivesATab)
{
    struct Case {
        const char* how;
        const char* layout;
        PaneNode root;
        std::vector<uint32_t> unplaced;
    } cases[] = {
        // tmux's development version with a floating pane: listed among the split's children,
        // overlapping them, and again after the root.
        {"a floating pane",
         "e741,120x40,0,0{60x40,0,0,0,59x40,61,0,1,28x8,21,11,2}<28x8,21,11,2>",
         PaneNode::split(Axis::LeftRight, {0, 0, 120, 40}, {leaf(0, 0, 0, 60, 40), leaf(1, 61, 0, 59, 40)}),
         {2}},
        {"text after the root", "b25d,80x24,0,0,0 and more", leaf(0, 0, 0, 80, 24), {}},
        {"a closing bracket that does not match",
         "abcd,80x24,0,0[80x12,0,0,1,80x11,0,13,2}",
         PaneNode::split(Axis::TopBottom, {0, 0, 80, 24}, {leaf(1, 0, 0, 80, 12), leaf(2, 0, 13, 80, 11)}),
         {}},
        {"an unknown kind of split",
         "abcd,80x24,0,0{40x24,0,0,1,39x24,41,0(39x12,41,0,2,39x11,41,13,3)}",
         leaf(1, 0, 0, 80, 24),
         {}},
        {"children that leave a gap", "abcd,80x24,0,0{30x24,0,0,1,39x24,41,0,2}", leaf(1, 0, 0, 80, 24), {2}},
        {"children that overlap", "abcd,80x24,0,0{41x24,0,0,1,39x24,40,0,2}", leaf(1, 0, 0, 80, 24), {2}},
        {"a child that does not span the split",
         "abcd,80x24,0,0{40x24,0,0,1,39x23,41,0,2}",
         leaf(1, 0, 0, 80, 24),
         {2}},
        {"a pane listed twice", "abcd,80x24,0,0{40x24,0,0,1,39x24,41,0,1}", leaf(1, 0, 0, 80, 24), {}},
        {"a child of no cells", "abcd,80x24,0,0{0x24,0,0,1,79x24,1,0,2}", leaf(1, 0, 0, 80, 24), {2}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseLayout(c.layout);
        ASSERT_TRUE(parsed) << c.how;
        EXPECT_EQ(parsed->root, c.root) << c.how;
        EXPECT_EQ(parsed->unplaced, c.unplaced) << c.how;
        EXPECT_FALSE(parsed->complete) << c.how;
    }

    EXPECT_TRUE(parseLayout(cases[0].layout)->checksumMatches);

    // Splits nested past the limit are unknown too.
    std::string deep = "abcd,80x24,0,0{40x24,0,0,1,39x24,41,0";
    for (int i = 0; i < 100; ++i)
        deep += "[39x24,41,0";
    const auto parsed = parseLayout(deep);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->root, leaf(1, 0, 0, 80, 24));
    EXPECT_FALSE(parsed->complete);
}

TEST(LayoutString, RejectsWhatHoldsNoWindowOrNoPane)
{
    for (const char* bad : {
             "80x24,0,0,5x",                       // no checksum: the first comma eats the columns
             "b25f80x24",                          // no comma at all
             "abcd,80x24,0,0",                     // no pane and no children
             "abcd,80x,0,0,5",                     // missing number
             "abcd,80x24,0,0[]",                   // a split without children
             "abcd,99999999999999999999x24,0,0,5",  // number too large
             "abcd,80x24,0,0,99999999999",         // pane id too large
             "abcd,-80x24,0,0,5",
             "abcd,80x24,0,0{40x24,0,0,39x24,41,0,2}",  // a pane without an id (select-layout's form)
             "abcd,",
             "",
         })
        EXPECT_EQ(parseLayout(bad), std::nullopt) << bad;
    std::string deep = "abcd,1x1,0,0";
    for (int i = 0; i < 100000; ++i)
        deep += "[1x1,0,0";
    EXPECT_EQ(parseLayout(deep), std::nullopt);
}

// What a hostile server can put in a layout: a window is cut at kMaxPaneCells, and nodes outside
// their parent drop the layout.
TEST(LayoutString, HostileLayoutsAreClampedOrDropped)
{
    constexpr int M = kMaxPaneCells;
    struct Case {
        const char* layout;
        std::optional<PaneNode> root;
    } cases[] = {
        {"abcd,2000000000x24,0,0,5", leaf(5, 0, 0, M, 24)},
        {"abcd,80x2147483647,0,0,5", leaf(5, 0, 0, 80, M)},
        {"abcd,4096x4096,0,0,5", leaf(5, 0, 0, 4096, 4096)},
        {"abcd,0x0,0,0,5", leaf(5, 0, 0, 1, 1)},
        {"abcd,2000000000x30,0,0[2000000000x15,0,0,1,2000000000x14,0,16,2]",
         PaneNode::split(Axis::TopBottom, {0, 0, M, 30}, {leaf(1, 0, 0, M, 15), leaf(2, 0, 16, M, 14)})},
        // Panes past the edge are left out; the last one before it reaches it.
        {"abcd,9000x24,0,0{3000x24,0,0,1,3000x24,3001,0,2,2998x24,6002,0,3}",
         PaneNode::split(Axis::LeftRight, {0, 0, M, 24},
                         {leaf(1, 0, 0, 3000, 24), leaf(2, 3001, 0, M - 3001, 24)})},
        {"abcd,9000x24,0,0{4095x24,0,0,1,4904x24,4096,0,2}", leaf(1, 0, 0, M, 24)},  // its border on the edge
        {"abcd,24x9000,0,0[24x10,0,0,1,24x8989,0,11{12x8989,0,11,2,11x8989,13,11,3}]",
         PaneNode::split(Axis::TopBottom, {0, 0, 24, M},
                         {leaf(1, 0, 0, 24, 10),
                          PaneNode::split(Axis::LeftRight, {0, 11, 24, M - 11},
                                          {leaf(2, 0, 11, 12, M - 11), leaf(3, 13, 11, 11, M - 11)})})},
        // A pane larger than its window, or placed outside it.
        {"abcd,80x24,0,0[80x12,0,0,1,2000000000x11,0,13,2]", std::nullopt},
        {"abcd,80x24,0,0[80x12,0,0,1,80x2000000000,0,13,2]", std::nullopt},
        {"abcd,80x24,0,0{40x24,0,0,1,39x24,2000000000,0,2}", std::nullopt},
        {"abcd,80x24,0,0{40x24,0,0,1,39x24,42,0,2}", std::nullopt},  // one column past the edge
        {"abcd,80x24,5,5{40x24,0,0,1,39x24,41,0,2}", std::nullopt},  // left of and above the window
        // A pane inside the window but outside its own split.
        {"abcd,80x24,0,0[80x12,0,0{40x12,0,0,1,39x13,41,0,4},80x11,0,13,2]", std::nullopt},
        // A split of one child that does not fill it: one pane of the whole window.
        {"abcd,2147483647x2147483647,2147483647,2147483647[2147483647x1,2147483647,2147483647,1]",
         leaf(1, 0, 0, M, M)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseLayout(c.layout);
        EXPECT_EQ(parsed ? std::optional(parsed->root) : std::nullopt, c.root) << c.layout;
    }
}
