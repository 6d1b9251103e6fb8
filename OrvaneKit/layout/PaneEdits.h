// Changes to a pane tree. A local window's panes split, close and resize with tmux's own
// arithmetic, so that they behave as a tmux window's do; a tmux window's divider, dragged, becomes
// the resize-pane tmux would do itself.
#pragma once

#include "PaneTree.h"

namespace orvane {

// Splits `pane` along `axis`: the pane keeps the left or top part and `newPane` takes the rest,
// `newSize` cells (kept within 1...cells - 2), with a border between them. By default the new pane
// gets the smaller half, as in tmux. When the pane's split runs along the same axis the new pane
// joins it next to the pane; otherwise the pane becomes a split of the two. None when the pane is
// not in the tree, `newPane` already is, or the pane has fewer than three cells along the axis.
std::optional<PaneNode> splitPane(PaneNode root, uint32_t pane, Axis axis, uint32_t newPane,
                                  std::optional<int> newSize = std::nullopt);

// Removes `pane`: its cells and its border go to the child before it in its split, or after it
// when it is the first, as in tmux. A split left with one child gives way to that child, and a
// child that splits along the same axis as its new parent joins that split (tmux keeps it nested),
// so that moving one of its dividers moves only that divider. None when the pane is not in the
// tree or is its only pane.
std::optional<PaneNode> removePane(PaneNode root, uint32_t pane);

// The first and last cell a divider may move to: the children on either side keep at least one
// cell for each pane side by side along the axis, and the borders between them. None when the
// divider is not one of the tree's (a divider of an older state of the tree included).
std::optional<std::pair<int, int>> dividerRange(const PaneNode& root, const Divider& divider);

// The tree with the divider moved to `position` (its column for a left-right split, its row for a
// top-bottom one), kept within dividerRange: the child before it grows or shrinks by as much as
// the child after it shrinks or grows, and each hands the change on to its own children as tmux
// does. The tree is unchanged when the divider is not one of its own.
PaneNode moveDivider(PaneNode root, const Divider& divider, int position);

// The tree resized to a window of `cols` x `rows` cells as tmux resizes a window: each split
// across a direction grows every child by the whole change, each split along it hands the change
// out one cell at a time from its first child, and a child never shrinks below one cell for each
// pane side by side. A window smaller than that leaves the tree larger than the window.
PaneNode resizeLayout(PaneNode root, int cols, int rows);

// A pane and the size to ask tmux for: `resize-pane -t %pane -x size` for a left-right axis,
// `-y size` for a top-bottom one.
struct PaneResize {
    uint32_t pane = 0;
    Axis axis = Axis::LeftRight;
    int size = 0;
    friend bool operator==(const PaneResize&, const PaneResize&) = default;
};

// What to ask tmux for when a divider of a tmux window is dragged to `position` (kept within
// dividerRange); tmux then makes the tree moveDivider makes. tmux's resize-pane sizes the pane's
// cell in the pane's nearest split along that axis, so the pane must be one whose nearest such
// split is the divider's: a pane of the child before the divider, reached from that child through
// splits of the other axis only, asked for that child's new size. When that child has none and
// the child after the divider is the split's last, such a pane of that child, asked for its new
// size (tmux resizes a last child by moving the border before it). None when neither exists, as
// between two left-right splits nested in a left-right split (no resize-pane moves that divider),
// or when the divider is not one of the tree's.
std::optional<PaneResize> resizeForDrag(const PaneNode& root, const Divider& divider, int position);

}  // namespace orvane
