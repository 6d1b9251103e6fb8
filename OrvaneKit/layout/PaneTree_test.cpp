// Panes, dividers and neighbours of layouts tmux made.
#include "LayoutString.h"
#include "LayoutTestPrinting.h"
#include "PaneTree.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

PaneNode layout(const char* text)
{
    const auto parsed = parseLayout(text);
    EXPECT_TRUE(parsed && parsed->complete) << text;
    return parsed ? parsed->root : PaneNode{};
}

// Five panes from tmux 3.3a:
//   %0 | %1
//   ---+------
//   %3 | %2|%4
const char* const kFive =
    "4dc0,80x24,0,0{40x24,0,0[40x12,0,0,0,40x11,0,13,3],39x24,41,0[39x12,41,0,1,39x11,41,13{19x11,"
    "41,13,2,19x11,61,13,4}]}";

}  // namespace

TEST(PaneTree, LeavesAndDividers)
{
    const PaneNode root = layout(kFive);
    EXPECT_EQ(leaves(root), (std::vector<std::pair<uint32_t, CellRect>>{{0, {0, 0, 40, 12}},
                                                                        {3, {0, 13, 40, 11}},
                                                                        {1, {41, 0, 39, 12}},
                                                                        {2, {41, 13, 19, 11}},
                                                                        {4, {61, 13, 19, 11}}}));
    EXPECT_EQ(dividers(root), (std::vector<Divider>{
                                  {Axis::LeftRight, {40, 0, 1, 24}, {}, 0},
                                  {Axis::TopBottom, {0, 12, 40, 1}, {0}, 0},
                                  {Axis::TopBottom, {41, 12, 39, 1}, {1}, 0},
                                  {Axis::LeftRight, {60, 13, 1, 11}, {1, 1}, 0},
                              }));
    EXPECT_EQ(paneCells(root, 2), (CellRect{41, 13, 19, 11}));
    EXPECT_EQ(paneCells(root, 9), std::nullopt);

    const PaneNode one = layout("b25d,80x24,0,0,0");
    EXPECT_EQ(leaves(one).size(), 1u);
    EXPECT_TRUE(dividers(one).empty());

    // Four panes side by side: three borders in one split.
    const auto row = dividers(layout("41b8,80x24,0,0{40x24,0,0,5,19x24,41,0,6,9x24,61,0,7,9x24,71,0,8}"));
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[2], (Divider{Axis::LeftRight, {70, 0, 1, 24}, {}, 2}));

    EXPECT_EQ(splitAt(root, std::vector<size_t>{1, 1}), &root.children[1].children[1]);
    EXPECT_EQ(splitAt(root, std::vector<size_t>{0, 0}), nullptr);  // a pane
    EXPECT_EQ(splitAt(root, std::vector<size_t>{5}), nullptr);
}

TEST(PaneTree, Neighbours)
{
    const PaneNode five = layout(kFive);
    // A main pane, %5, beside %6 to %10 stacked.
    const PaneNode main =
        layout("7f3c,200x50,0,0{80x50,0,0,5,119x50,81,0[119x9,81,0,6,119x9,81,10,7,119x9,81,20,8,"
               "119x9,81,30,9,119x10,81,40,10]}");
    // Two rows whose borders do not line up: %0 ends a column before %1 does, so %2 begins just
    // above %1's border (tmux counts %2 as above %1; we do not).
    const PaneNode rows =
        layout("4352,80x24,0,0[80x12,0,0{39x12,0,0,0,40x12,40,0,2},80x11,0,13{40x11,0,13,1,39x11,41,"
               "13,3}]");
    struct Case {
        const PaneNode& root;
        uint32_t from;
        Direction direction;
        std::vector<uint32_t> recent;
        std::optional<uint32_t> to;
    } cases[] = {
        {five, 0, Direction::Right, {}, 1},
        {five, 0, Direction::Down, {}, 3},
        {five, 0, Direction::Up, {}, std::nullopt},  // no wrapping at the edges
        {five, 0, Direction::Left, {}, std::nullopt},
        {five, 3, Direction::Right, {}, 2},
        {five, 1, Direction::Left, {}, 0},
        {five, 1, Direction::Right, {}, std::nullopt},
        {five, 1, Direction::Down, {}, 2},           // the left-most of two
        {five, 1, Direction::Down, {4}, 4},          // the most recently active
        {five, 1, Direction::Down, {0, 3, 2, 4}, 2},  // the first of them in the list
        {five, 2, Direction::Up, {}, 1},
        {five, 4, Direction::Up, {}, 1},
        {five, 4, Direction::Left, {}, 2},
        {five, 2, Direction::Left, {}, 3},
        {five, 4, Direction::Down, {}, std::nullopt},
        {five, 7, Direction::Down, {}, std::nullopt},  // not a pane of the window
        {main, 5, Direction::Right, {}, 6},           // the top-most of five
        {main, 5, Direction::Right, {9, 0}, 9},
        {main, 8, Direction::Left, {}, 5},
        {main, 8, Direction::Up, {}, 7},
        {main, 10, Direction::Up, {}, 9},
        {rows, 1, Direction::Up, {2}, 0},
        {rows, 2, Direction::Down, {}, 3},
        {rows, 3, Direction::Up, {}, 2},
        {rows, 0, Direction::Down, {3}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(neighbour(c.root, c.from, c.direction, c.recent), c.to)
            << "from %" << c.from << " direction " << int(c.direction);
}
