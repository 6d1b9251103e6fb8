// Splitting, closing and resizing, checked against what tmux 3.3a did to the same layouts.
#include "LayoutString.h"
#include "LayoutTestPrinting.h"
#include "PaneEdits.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

PaneNode layout(const char* text)
{
    const auto parsed = parseLayout(text);
    EXPECT_TRUE(parsed && parsed->complete) << text;
    return parsed ? parsed->root : PaneNode{};
}

PaneNode leaf(uint32_t id, int x, int y, int cols, int rows)
{
    return PaneNode::leaf(id, {x, y, cols, rows});
}

const char* const kFive =
    "4dc0,80x24,0,0{40x24,0,0[40x12,0,0,0,40x11,0,13,3],39x24,41,0[39x12,41,0,1,39x11,41,13{19x11,"
    "41,13,2,19x11,61,13,4}]}";

}  // namespace

// Each row: a layout, what was done to it in tmux, and the layout tmux printed afterwards.
TEST(PaneEdits, SplitAndRemoveAsTmuxDoes)
{
    struct Case {
        const char* before;
        const char* command;
        std::optional<PaneNode> result;
        const char* after;
    };
    const PaneNode two = layout("8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}");
    const PaneNode stack = layout("c195,80x24,0,0[80x12,0,0,0,80x11,0,13,1]");
    const PaneNode five = layout(kFive);
    const PaneNode row = layout("ab0d,80x24,0,0{40x24,0,0,0,19x24,41,0,1,9x24,61,0,2,9x24,71,0,3}");
    const PaneNode mixed =
        layout("3d92,80x24,0,0[80x12,0,0{40x12,0,0,0,19x12,41,0,2,19x12,61,0,3},80x5,0,13,1,80x5,0,19,4]");
    const Case cases[] = {
        {"one pane", "split-window -h -t %0", splitPane(layout("b25d,80x24,0,0,0"), 0, Axis::LeftRight, 1),
         "8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}"},
        {"two side by side", "split-window -h -t %0", splitPane(two, 0, Axis::LeftRight, 2),
         "22a4,80x24,0,0{20x24,0,0,0,19x24,21,0,2,39x24,41,0,1}"},
        {"two side by side", "split-window -h -l 10 -t %0", splitPane(two, 0, Axis::LeftRight, 2, 10),
         "89a4,80x24,0,0{29x24,0,0,0,10x24,30,0,2,39x24,41,0,1}"},
        {"two side by side", "split-window -h -l 100 -t %0", splitPane(two, 0, Axis::LeftRight, 2, 100),
         "af8f,80x24,0,0{1x24,0,0,0,38x24,2,0,2,39x24,41,0,1}"},
        {"two side by side", "split-window -v -t %0", splitPane(two, 0, Axis::TopBottom, 2),
         "8f06,80x24,0,0{40x24,0,0[40x12,0,0,0,40x11,0,13,2],39x24,41,0,1}"},
        {"two stacked", "split-window -v -t %1", splitPane(stack, 1, Axis::TopBottom, 2),
         "f369,80x24,0,0[80x12,0,0,0,80x5,0,13,1,80x5,0,19,2]"},
        {"two stacked", "split-window -v -l 3 -t %1", splitPane(stack, 1, Axis::TopBottom, 2, 3),
         "2169,80x24,0,0[80x12,0,0,0,80x7,0,13,1,80x3,0,21,2]"},
        {"five", "split-window -v -t %4", splitPane(five, 4, Axis::TopBottom, 5),
         "9ebe,80x24,0,0{40x24,0,0[40x12,0,0,0,40x11,0,13,3],39x24,41,0[39x12,41,0,1,39x11,41,13{19x11,41,13,"
         "2,19x11,"
         "61,13[19x5,61,13,4,19x5,61,19,5]}]}"},
        // The space goes to the child before, or after when the pane is the first.
        {"five", "kill-pane -t %1", removePane(five, 1),
         "d102,80x24,0,0{40x24,0,0[40x12,0,0,0,40x11,0,13,3],39x24,41,0{19x24,41,0,2,19x24,61,0,4}}"},
        {"five", "kill-pane -t %4", removePane(five, 4),
         "1742,80x24,0,0{40x24,0,0[40x12,0,0,0,40x11,0,13,3],39x24,41,0[39x12,41,0,1,39x11,41,13,2]}"},
        {"five", "kill-pane -t %3", removePane(five, 3),
         "3558,80x24,0,0{40x24,0,0,0,39x24,41,0[39x12,41,0,1,39x11,41,13{19x11,41,13,2,19x11,61,13,4}]}"},
        {"five", "kill-pane -t %0", removePane(five, 0),
         "9558,80x24,0,0{40x24,0,0,3,39x24,41,0[39x12,41,0,1,39x11,41,13{19x11,41,13,2,19x11,61,13,4}]}"},
        {"four in a row", "kill-pane -t %0", removePane(row, 0),
         "d82f,80x24,0,0{60x24,0,0,1,9x24,61,0,2,9x24,71,0,3}"},
        {"four in a row", "kill-pane -t %2", removePane(row, 2),
         "8915,80x24,0,0{40x24,0,0,0,29x24,41,0,1,9x24,71,0,3}"},
        {"a row above two", "kill-pane -t %1", removePane(mixed, 1),
         "275d,80x24,0,0[80x18,0,0{40x18,0,0,0,19x18,41,0,2,19x18,61,0,3},80x5,0,19,4]"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.result) << c.before << ": " << c.command;
        EXPECT_EQ(leaves(*c.result), leaves(layout(c.after))) << c.before << ": " << c.command;
    }
}

// A local window's tree from its first pane, with our own ids.
TEST(PaneEdits, ALocalWindow)
{
    auto root = splitPane(leaf(0, 0, 0, 80, 24), 0, Axis::LeftRight, 1);
    ASSERT_TRUE(root);
    root = splitPane(*root, 1, Axis::TopBottom, 2);
    ASSERT_TRUE(root);
    root = splitPane(*root, 2, Axis::LeftRight, 3);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root,
              PaneNode::split(
                  Axis::LeftRight, {0, 0, 80, 24},
                  {leaf(0, 0, 0, 40, 24),
                   PaneNode::split(Axis::TopBottom, {41, 0, 39, 24},
                                   {leaf(1, 41, 0, 39, 12),
                                    PaneNode::split(Axis::LeftRight, {41, 13, 39, 11},
                                                    {leaf(2, 41, 13, 19, 11), leaf(3, 61, 13, 19, 11)})})}));
    // Pane 1 goes: its column is left with one child, which splits left-right as the window
    // does, so panes 2 and 3 join the window's split rather than nest in it.
    root = removePane(*root, 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root,
              PaneNode::split(Axis::LeftRight, {0, 0, 80, 24},
                              {leaf(0, 0, 0, 40, 24), leaf(2, 41, 0, 19, 24), leaf(3, 61, 0, 19, 24)}));
    root = removePane(*root, 0);
    root = removePane(*root, 2);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, leaf(3, 0, 0, 80, 24));

    EXPECT_EQ(removePane(*root, 3), std::nullopt);  // the last pane: the caller closes the tab
    EXPECT_EQ(removePane(*root, 9), std::nullopt);
    EXPECT_EQ(splitPane(*root, 9, Axis::LeftRight, 4), std::nullopt);
    EXPECT_EQ(splitPane(*root, 3, Axis::LeftRight, 3), std::nullopt);  // that id is taken
    // Three cells are the least a split can share out: a pane, its border and another pane.
    EXPECT_EQ(splitPane(leaf(0, 0, 0, 2, 24), 0, Axis::LeftRight, 1), std::nullopt);
    EXPECT_EQ(splitPane(leaf(0, 0, 0, 3, 24), 0, Axis::LeftRight, 1),
              PaneNode::split(Axis::LeftRight, {0, 0, 3, 24}, {leaf(0, 0, 0, 1, 24), leaf(1, 2, 0, 1, 24)}));
    EXPECT_EQ(splitPane(leaf(0, 0, 0, 80, 2), 0, Axis::TopBottom, 1), std::nullopt);
}

// A window too small for its panes keeps one cell for each pane side by side; the tree still
// tiles it once it is large enough again.
TEST(PaneEdits, ResizeLayoutKeepsEveryPane)
{
    const PaneNode five = layout(kFive);
    const PaneNode tiny = resizeLayout(five, 2, 2);
    EXPECT_EQ(tiny.cells, (CellRect{0, 0, 5, 3}));
    for (const auto& [pane, cells] : leaves(tiny))
        EXPECT_TRUE(cells.cols >= 1 && cells.rows >= 1) << pane;
    const PaneNode back = resizeLayout(tiny, 100, 30);
    EXPECT_EQ(back.cells, (CellRect{0, 0, 100, 30}));
    const auto reread = parseLayout(layoutText(back));
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->complete);
    EXPECT_EQ(reread->root, back);
}

TEST(PaneEdits, MoveDividerWithinBounds)
{
    const PaneNode five = layout(kFive);
    const auto d = dividers(five);  // at column 40; row 12 left; row 12 right; column 60 bottom right
    using Leaves = std::vector<std::pair<uint32_t, CellRect>>;
    struct Case {
        const char* how;
        size_t divider;
        int position;
        Leaves panes;
    } cases[] = {
        {"the middle column to 30",
         0,
         30,
         {{0, {0, 0, 30, 12}},
          {3, {0, 13, 30, 11}},
          {1, {31, 0, 49, 12}},
          {2, {31, 13, 24, 11}},
          {4, {56, 13, 24, 11}}}},
        {"the middle column to 50",
         0,
         50,
         {{0, {0, 0, 50, 12}},
          {3, {0, 13, 50, 11}},
          {1, {51, 0, 29, 12}},
          {2, {51, 13, 14, 11}},
          {4, {66, 13, 14, 11}}}},
        {"the middle column as far right as it goes: two panes and a border on its right",
         0,
         1000,
         {{0, {0, 0, 76, 12}},
          {3, {0, 13, 76, 11}},
          {1, {77, 0, 3, 12}},
          {2, {77, 13, 1, 11}},
          {4, {79, 13, 1, 11}}}},
        {"the middle column as far left as it goes",
         0,
         -5,
         {{0, {0, 0, 1, 12}},
          {3, {0, 13, 1, 11}},
          {1, {2, 0, 78, 12}},
          {2, {2, 13, 39, 11}},
          {4, {42, 13, 38, 11}}}},
        {"the right row up",
         2,
         3,
         {{0, {0, 0, 40, 12}},
          {3, {0, 13, 40, 11}},
          {1, {41, 0, 39, 3}},
          {2, {41, 4, 19, 20}},
          {4, {61, 4, 19, 20}}}},
        {"the bottom right column",
         3,
         70,
         {{0, {0, 0, 40, 12}},
          {3, {0, 13, 40, 11}},
          {1, {41, 0, 39, 12}},
          {2, {41, 13, 29, 11}},
          {4, {71, 13, 9, 11}}}},
        {"nowhere", 3, 60, leaves(five)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leaves(moveDivider(five, d[c.divider], c.position)), c.panes) << c.how;

    EXPECT_EQ(dividerRange(five, d[0]), (std::pair{1, 76}));
    EXPECT_EQ(dividerRange(five, d[3]), (std::pair{42, 78}));
    // A divider of another tree, or of this one before it changed, moves nothing.
    const PaneNode moved = moveDivider(five, d[0], 30);
    EXPECT_EQ(moveDivider(moved, d[3], 70), moved);
    EXPECT_EQ(dividerRange(moved, d[3]), std::nullopt);
    EXPECT_EQ(resizeForDrag(moved, d[3], 70), std::nullopt);
    Divider elsewhere = d[1];
    elsewhere.split = {7};
    EXPECT_EQ(moveDivider(five, elsewhere, 3), five);
}

// The pane whose cell the divider ends, and its new size: what tmux's resize-pane -x or -y needs.
TEST(PaneEdits, ResizeForDrag)
{
    const PaneNode five = layout(kFive);
    // After kill-pane tmux keeps left-right splits inside the window's left-right split.
    const PaneNode nested =
        layout("b691,80x24,0,0{40x24,0,0{29x24,0,0,0,10x24,30,0,9},39x24,41,0{19x24,41,0,2,19x24,61,0,4}}");
    const PaneNode lastStands =
        layout("2efd,80x24,0,0{40x24,0,0{20x24,0,0,2,19x24,21,0,3},39x24,41,0[39x12,41,0,1,39x11,41,13,4]}");
    struct Case {
        const char* how;
        const PaneNode& root;
        size_t divider;
        int position;
        std::optional<PaneResize> resize;
    } cases[] = {
        {"the first pane of the column before", five, 0, 30, PaneResize{0, Axis::LeftRight, 30}},
        {"kept within bounds", five, 0, 79, PaneResize{0, Axis::LeftRight, 76}},
        {"a row", five, 2, 5, PaneResize{1, Axis::TopBottom, 5}},
        {"inside a row", five, 3, 70, PaneResize{2, Axis::LeftRight, 29}},
        {"within a nested split", nested, 1, 20, PaneResize{0, Axis::LeftRight, 20}},
        {"the last child's pane when the child before has none", lastStands, 0, 50,
         PaneResize{1, Axis::LeftRight, 29}},
        {"no pane of either side is sized by that split", nested, 0, 50, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resizeForDrag(c.root, dividers(c.root)[c.divider], c.position), c.resize) << c.how;
    // What tmux 3.3a made of the last row's request: the divider at 50, as moveDivider has it.
    EXPECT_EQ(
        leaves(moveDivider(lastStands, dividers(lastStands)[0], 50)),
        leaves(layout(
            "a44b,80x24,0,0{50x24,0,0{25x24,0,0,2,24x24,26,0,3},29x24,51,0[29x12,51,0,1,29x11,51,13,4]}")));
}
