// A window's panes as tmux keeps them: an n-ary tree of left-right and top-bottom splits whose
// leaves are panes, each node with its rectangle of cells in the window. Between two children of a
// split lies a border one cell wide. tmux windows and local windows use the same tree; in a local
// window the pane ids are our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orvane {

// How a split places its children: side by side (tmux's "{...}") or one above the other ("[...]").
enum class Axis : uint8_t { LeftRight, TopBottom };
enum class Direction : uint8_t { Left, Right, Up, Down };

struct CellRect {
    int x = 0;
    int y = 0;
    int cols = 0;
    int rows = 0;
    friend bool operator==(const CellRect&, const CellRect&) = default;
};

// A rectangle's first cell and its length along an axis: x and cols for left-right, y and rows for
// top-bottom.
inline int startAlong(const CellRect& r, Axis axis)
{
    return axis == Axis::LeftRight ? r.x : r.y;
}
inline int sizeAlong(const CellRect& r, Axis axis)
{
    return axis == Axis::LeftRight ? r.cols : r.rows;
}
inline Axis across(Axis axis)
{
    return axis == Axis::LeftRight ? Axis::TopBottom : Axis::LeftRight;
}

// A leaf has a pane and no children; a split has no pane and two or more children, in order
// along its axis, which exactly fill it: each spans the split across, and one border cell lies
// between two neighbours.
struct PaneNode {
    CellRect cells;
    std::optional<uint32_t> pane;
    Axis axis = Axis::LeftRight;
    std::vector<PaneNode> children;

    static PaneNode leaf(uint32_t pane, CellRect cells) { return {cells, pane, Axis::LeftRight, {}}; }
    static PaneNode split(Axis axis, CellRect cells, std::vector<PaneNode> children)
    {
        return {cells, std::nullopt, axis, std::move(children)};
    }
    friend bool operator==(const PaneNode&, const PaneNode&) = default;
};

// The border between two children of a split: one column of cells when the split is left-right,
// one row when it is top-bottom. `split` is the path of child indexes from the root to that
// split, and the border lies right after its child `before`.
struct Divider {
    Axis axis = Axis::LeftRight;
    CellRect cells;
    std::vector<size_t> split;
    size_t before = 0;
    friend bool operator==(const Divider&, const Divider&) = default;
};

// Every pane with its cells, in tmux's order (depth first, children in order).
std::vector<std::pair<uint32_t, CellRect>> leaves(const PaneNode& root);
std::optional<CellRect> paneCells(const PaneNode& root, uint32_t pane);
// The tree with each pane id replaced by its value in `ids`; none when a pane is not in it.
std::optional<PaneNode> relabel(PaneNode root, const std::map<uint32_t, uint32_t>& ids);
// Every border, a split's before those inside its children.
std::vector<Divider> dividers(const PaneNode& root);
// The split a divider's path leads to, or null when the path does not lead to a split.
const PaneNode* splitAt(const PaneNode& root, std::span<const size_t> path);

// The pane next to `pane` in that direction: of the panes just across its border that share at
// least one row (left, right) or column (up, down) with it, the one that comes first in `recent`
// (pane ids, most recently active first); failing that, the top-most (left, right) or left-most
// (up, down) of them, which is the one facing the pane's top or left edge. None at the window's
// edge: unlike tmux, this does not wrap around to the other side.
std::optional<uint32_t> neighbour(const PaneNode& root, uint32_t pane, Direction direction,
                                  std::span<const uint32_t> recent = {});

}  // namespace orvane
