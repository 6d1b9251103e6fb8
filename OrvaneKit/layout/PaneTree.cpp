/*
 * Walks the pane tree depth first, children in order, to list panes, find one pane's cells, list
 * the borders between split children with the path of child indexes to each split, follow such a
 * path back, pick the pane across a border and rename pane ids. neighbour uses paneCells and
 * leaves; relabel works on its own copy of the tree.
 */
#include "PaneTree.h"

#include <algorithm>

namespace orvane {

namespace {

// A split has no pane, so only leaves are emitted, in depth-first order.
void collectLeaves(const PaneNode& n, std::vector<std::pair<uint32_t, CellRect>>& out)
{
    if (n.pane)
        out.emplace_back(*n.pane, n.cells);
    for (const PaneNode& c : n.children)
        collectLeaves(c, out);
}

void collectDividers(const PaneNode& n, std::vector<size_t>& path, std::vector<Divider>& out)
{
    for (size_t i = 0; i + 1 < n.children.size(); ++i) {
        const CellRect& c = n.children[i].cells;
        // The border starts one cell past child i's end along the axis and spans the whole split
        // across: child {0,0,40,24} of an 80x24 left-right split gives {40,0,1,24}.
        const CellRect cells = n.axis == Axis::LeftRight ? CellRect{c.x + c.cols, n.cells.y, 1, n.cells.rows}
                                                         : CellRect{n.cells.x, c.y + c.rows, n.cells.cols, 1};
        out.push_back({n.axis, cells, path, i});
    }
    // Pushing and popping keeps path equal to the route to each child, so this split's borders
    // come before any inside its children.
    for (size_t i = 0; i < n.children.size(); ++i) {
        path.push_back(i);
        collectDividers(n.children[i], path, out);
        path.pop_back();
    }
}

// Whether [a, a + n) and [b, b + m) share a cell.
bool overlaps(int a, int n, int b, int m)
{
    // For example, rows [0,12) and [13,24) give 0 < 24 but 13 < 12 fails, so they do not overlap.
    return a < b + m && b < a + n;
}

}  // namespace

std::vector<std::pair<uint32_t, CellRect>> leaves(const PaneNode& root)
{
    std::vector<std::pair<uint32_t, CellRect>> out;
    collectLeaves(root, out);
    return out;
}

std::optional<CellRect> paneCells(const PaneNode& root, uint32_t pane)
{
    // A split's pane is empty and never equals an id.
    if (root.pane == pane)
        return root.cells;
    for (const PaneNode& c : root.children)
        if (const auto cells = paneCells(c, pane))
            return cells;
    return std::nullopt;
}

std::vector<Divider> dividers(const PaneNode& root)
{
    std::vector<Divider> out;
    std::vector<size_t> path;
    collectDividers(root, path, out);
    return out;
}

const PaneNode* splitAt(const PaneNode& root, std::span<const size_t> path)
{
    const PaneNode* n = &root;
    for (const size_t i : path) {
        if (i >= n->children.size())
            return nullptr;
        n = &n->children[i];
    }
    // A path ending on a leaf gives null, as does an index out of range.
    return n->children.empty() ? nullptr : n;
}

std::optional<uint32_t> neighbour(const PaneNode& root, uint32_t pane, Direction direction,
                                  std::span<const uint32_t> recent)
{
    const auto from = paneCells(root, pane);
    if (!from)
        return std::nullopt;
    const Axis axis =
        direction == Direction::Left || direction == Direction::Right ? Axis::LeftRight : Axis::TopBottom;
    const Axis side = across(axis);
    const bool forward = direction == Direction::Right || direction == Direction::Down;
    std::vector<std::pair<uint32_t, CellRect>> found;
    for (const auto& [id, cells] : leaves(root)) {
        // Across the border: the other pane starts one cell after this one ends, or ends one
        // cell before it starts.
        const bool adjacent =
            forward ? startAlong(cells, axis) == startAlong(*from, axis) + sizeAlong(*from, axis) + 1
                    : startAlong(cells, axis) + sizeAlong(cells, axis) + 1 == startAlong(*from, axis);
        // Moving right from {0,0,40,12}, the other pane must start at x 0 + 40 + 1 = 41.
        if (id != pane && adjacent &&
            overlaps(startAlong(cells, side), sizeAlong(cells, side), startAlong(*from, side),
                     sizeAlong(*from, side)))
            found.emplace_back(id, cells);
    }
    if (found.empty())
        return std::nullopt;
    // The outer loop runs over recent, so its order decides, not the order of found.
    for (const uint32_t r : recent)
        for (const auto& [id, cells] : found)
            if (id == r)
                return id;
    // min_element keeps the first of equal starts, so ties go to the earlier leaf.
    return std::min_element(found.begin(), found.end(),
                            [&](const auto& a, const auto& b) {
                                return startAlong(a.second, side) < startAlong(b.second, side);
                            })
        ->first;
}

std::optional<PaneNode> relabel(PaneNode root, const std::map<uint32_t, uint32_t>& ids)
{
    if (root.pane) {
        const auto it = ids.find(*root.pane);
        // One unknown id anywhere makes the whole result none.
        if (it == ids.end())
            return std::nullopt;
        root.pane = it->second;
        return root;
    }
    // root is a copy, so each child is moved out, relabelled and put back in place.
    for (PaneNode& child : root.children) {
        auto changed = relabel(std::move(child), ids);
        if (!changed)
            return std::nullopt;
        child = std::move(*changed);
    }
    return root;
}

}  // namespace orvane
