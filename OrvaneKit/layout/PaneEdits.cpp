#include "PaneEdits.h"

#include <algorithm>

namespace orvane {

namespace {

void setSizeAlong(CellRect& r, Axis axis, int size)
{
    (axis == Axis::LeftRight ? r.cols : r.rows) = size;
}

// The fewest cells a node can have along an axis: one for each pane side by side along it, with
// the borders between them.
int minimumAlong(const PaneNode& n, Axis axis)
{
    if (n.children.empty())
        return 1;
    int sum = 0, most = 0;
    for (const PaneNode& c : n.children) {
        const int m = minimumAlong(c, axis);
        sum += m + 1;
        most = std::max(most, m);
    }
    return n.axis == axis ? sum - 1 : most;
}

// Grows (or shrinks) a node along an axis as tmux does: a split across the axis grows every child
// by the whole change; a split along it hands out the change one cell at a time, in turn from the
// first child, taking cells only from children that can spare them.
void adjust(PaneNode& n, Axis axis, int change)
{
    setSizeAlong(n.cells, axis, sizeAlong(n.cells, axis) + change);
    if (n.children.empty())
        return;
    if (n.axis != axis) {
        for (PaneNode& c : n.children)
            adjust(c, axis, change);
        return;
    }
    while (change != 0) {
        const int before = change;
        for (PaneNode& c : n.children) {
            if (change > 0) {
                adjust(c, axis, 1);
                --change;
            } else if (change < 0 && sizeAlong(c.cells, axis) > minimumAlong(c, axis)) {
                adjust(c, axis, -1);
                ++change;
            }
        }
        if (change == before)  // nothing can shrink: the caller asked for more than the minimum
            break;
    }
}

// Places every child after the one before it, with a border between them, from the node's own
// first cell.
void place(PaneNode& n)
{
    int at = startAlong(n.cells, n.axis);
    for (PaneNode& c : n.children) {
        if (n.axis == Axis::LeftRight) {
            c.cells.x = at;
            c.cells.y = n.cells.y;
        } else {
            c.cells.x = n.cells.x;
            c.cells.y = at;
        }
        at += sizeAlong(c.cells, n.axis) + 1;
        place(c);
    }
}

bool findPath(const PaneNode& n, uint32_t pane, std::vector<size_t>& path)
{
    if (n.pane == pane)
        return true;
    for (size_t i = 0; i < n.children.size(); ++i) {
        path.push_back(i);
        if (findPath(n.children[i], pane, path))
            return true;
        path.pop_back();
    }
    return false;
}

PaneNode& nodeAt(PaneNode& root, std::span<const size_t> path)
{
    PaneNode* n = &root;
    for (const size_t i : path)
        n = &n->children[i];
    return *n;
}

// The split a divider belongs to, when the divider is one of the tree's as it is now.
const PaneNode* dividerSplit(const PaneNode& root, const Divider& d)
{
    const PaneNode* s = splitAt(root, d.split);
    if (!s || s->axis != d.axis || d.before + 1 >= s->children.size())
        return nullptr;
    const CellRect& c = s->children[d.before].cells;
    const CellRect expected = s->axis == Axis::LeftRight
                                  ? CellRect{c.x + c.cols, s->cells.y, 1, s->cells.rows}
                                  : CellRect{s->cells.x, c.y + c.rows, s->cells.cols, 1};
    return expected == d.cells ? s : nullptr;
}

// A pane whose cell along `axis` is `n` itself: reached from `n` through splits across the axis.
std::optional<uint32_t> paneSizedBy(const PaneNode& n, Axis axis)
{
    if (n.pane)
        return n.pane;
    if (n.axis == axis)
        return std::nullopt;
    for (const PaneNode& c : n.children)
        if (const auto p = paneSizedBy(c, axis))
            return p;
    return std::nullopt;
}

}  // namespace

std::optional<PaneNode> splitPane(PaneNode root, uint32_t pane, Axis axis, uint32_t newPane,
                                  std::optional<int> newSize)
{
    std::vector<size_t> path;
    if (!findPath(root, pane, path) || paneCells(root, newPane))
        return std::nullopt;
    PaneNode& leaf = nodeAt(root, path);
    const int total = sizeAlong(leaf.cells, axis);
    if (total < 3)
        return std::nullopt;
    const int second = std::clamp(newSize.value_or((total + 1) / 2 - 1), 1, total - 2);
    PaneNode kept = leaf;
    setSizeAlong(kept.cells, axis, total - 1 - second);
    PaneNode added = PaneNode::leaf(newPane, leaf.cells);
    setSizeAlong(added.cells, axis, second);
    if (!path.empty() && nodeAt(root, std::span(path).first(path.size() - 1)).axis == axis) {
        PaneNode& parent = nodeAt(root, std::span(path).first(path.size() - 1));
        parent.children[path.back()] = std::move(kept);
        parent.children.insert(parent.children.begin() + std::ptrdiff_t(path.back() + 1), std::move(added));
    } else {
        leaf = PaneNode::split(axis, leaf.cells, {std::move(kept), std::move(added)});
    }
    place(root);
    return root;
}

std::optional<PaneNode> removePane(PaneNode root, uint32_t pane)
{
    std::vector<size_t> path;
    if (!findPath(root, pane, path) || path.empty())
        return std::nullopt;
    const size_t at = path.back();
    path.pop_back();
    PaneNode& parent = nodeAt(root, path);
    const int freed = sizeAlong(parent.children[at].cells, parent.axis) + 1;
    adjust(parent.children[at == 0 ? 1 : at - 1], parent.axis, freed);
    parent.children.erase(parent.children.begin() + std::ptrdiff_t(at));
    if (parent.children.size() == 1) {
        PaneNode only = std::move(parent.children.front());
        only.cells = parent.cells;
        parent = std::move(only);
        if (!path.empty() && !parent.children.empty()) {
            const size_t index = path.back();
            PaneNode& grand = nodeAt(root, std::span(path).first(path.size() - 1));
            if (grand.children[index].axis == grand.axis) {
                std::vector<PaneNode> kids = std::move(grand.children[index].children);
                grand.children.erase(grand.children.begin() + std::ptrdiff_t(index));
                grand.children.insert(grand.children.begin() + std::ptrdiff_t(index),
                                      std::make_move_iterator(kids.begin()),
                                      std::make_move_iterator(kids.end()));
            }
        }
    }
    place(root);
    return root;
}

std::optional<std::pair<int, int>> dividerRange(const PaneNode& root, const Divider& divider)
{
    const PaneNode* s = dividerSplit(root, divider);
    if (!s)
        return std::nullopt;
    const PaneNode& before = s->children[divider.before];
    const PaneNode& after = s->children[divider.before + 1];
    const Axis axis = divider.axis;
    return std::pair{startAlong(before.cells, axis) + minimumAlong(before, axis),
                     startAlong(after.cells, axis) + sizeAlong(after.cells, axis) - 1 -
                         minimumAlong(after, axis)};
}

PaneNode moveDivider(PaneNode root, const Divider& divider, int position)
{
    const auto range = dividerRange(root, divider);
    if (!range)
        return root;
    const int change =
        std::clamp(position, range->first, range->second) - startAlong(divider.cells, divider.axis);
    PaneNode& s = nodeAt(root, divider.split);
    adjust(s.children[divider.before], divider.axis, change);
    adjust(s.children[divider.before + 1], divider.axis, -change);
    place(s);
    return root;
}

PaneNode resizeLayout(PaneNode root, int cols, int rows)
{
    adjust(root, Axis::LeftRight, std::max(cols, minimumAlong(root, Axis::LeftRight)) - root.cells.cols);
    adjust(root, Axis::TopBottom, std::max(rows, minimumAlong(root, Axis::TopBottom)) - root.cells.rows);
    place(root);
    return root;
}

std::optional<PaneResize> resizeForDrag(const PaneNode& root, const Divider& divider, int position)
{
    const auto range = dividerRange(root, divider);
    if (!range)
        return std::nullopt;
    const int to = std::clamp(position, range->first, range->second);
    const Axis axis = divider.axis;
    const PaneNode& s = *splitAt(root, divider.split);
    const PaneNode& before = s.children[divider.before];
    if (const auto p = paneSizedBy(before, axis))
        return PaneResize{*p, axis, to - startAlong(before.cells, axis)};
    // tmux resizes the last child of a split by moving the border before it.
    const PaneNode& after = s.children[divider.before + 1];
    if (divider.before + 2 == s.children.size())
        if (const auto p = paneSizedBy(after, axis))
            return PaneResize{*p, axis,
                              startAlong(after.cells, axis) + sizeAlong(after.cells, axis) - 1 - to};
    return std::nullopt;
}

}  // namespace orvane
