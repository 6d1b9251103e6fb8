// A layout string (the input's first line) through the reader, and the rest of the input as a
// list of edits of the tree it gives. Whatever the text, the tree tiles its window: panes inside
// it that do not overlap, dividers between neighbouring children, and with the dividers every
// cell covered once; neighbours are found both ways; edits keep all of that.
#include "LayoutString.h"
#include "PaneEdits.h"

#include <cstdlib>
#include <set>
#include <string_view>

using namespace orvane;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool overlaps(const CellRect& a, const CellRect& b)
{
    return a.x < b.x + b.cols && b.x < a.x + a.cols && a.y < b.y + b.rows && b.y < a.y + a.rows;
}

int64_t area(const CellRect& r)
{
    return int64_t(r.cols) * r.rows;
}

// A split's children fill it along its axis with one border between two of them, and span it
// across.
void checkNode(const PaneNode& n)
{
    check(n.cells.cols >= 1 && n.cells.rows >= 1);
    if (n.pane) {
        check(n.children.empty());
        return;
    }
    check(n.children.size() >= 2);
    const Axis a = n.axis, b = across(a);
    int next = startAlong(n.cells, a);
    for (const PaneNode& c : n.children) {
        check(startAlong(c.cells, a) == next);
        check(startAlong(c.cells, b) == startAlong(n.cells, b) &&
              sizeAlong(c.cells, b) == sizeAlong(n.cells, b));
        next += sizeAlong(c.cells, a) + 1;
        checkNode(c);
    }
    check(next == startAlong(n.cells, a) + sizeAlong(n.cells, a) + 1);
}

Direction opposite(Direction d)
{
    switch (d) {
    case Direction::Left:
        return Direction::Right;
    case Direction::Right:
        return Direction::Left;
    case Direction::Up:
        return Direction::Down;
    case Direction::Down:
        break;
    }
    return Direction::Up;
}

// Whether `b` lies just across `a`'s border in that direction, sharing a row or a column.
bool facing(const CellRect& a, const CellRect& b, Direction d)
{
    switch (d) {
    case Direction::Left:
        return b.x + b.cols + 1 == a.x && a.y < b.y + b.rows && b.y < a.y + a.rows;
    case Direction::Right:
        return a.x + a.cols + 1 == b.x && a.y < b.y + b.rows && b.y < a.y + a.rows;
    case Direction::Up:
        return b.y + b.rows + 1 == a.y && a.x < b.x + b.cols && b.x < a.x + a.cols;
    case Direction::Down:
        break;
    }
    return a.y + a.rows + 1 == b.y && a.x < b.x + b.cols && b.x < a.x + a.cols;
}

void checkTree(const PaneNode& root)
{
    checkNode(root);
    const auto panes = leaves(root);
    const auto borders = dividers(root);
    std::set<uint32_t> ids;
    int64_t covered = 0;
    for (size_t i = 0; i < panes.size(); ++i) {
        const CellRect& r = panes[i].second;
        check(ids.insert(panes[i].first).second);
        check(r.x >= root.cells.x && r.y >= root.cells.y && r.x + r.cols <= root.cells.x + root.cells.cols &&
              r.y + r.rows <= root.cells.y + root.cells.rows);
        for (size_t j = i + 1; j < panes.size(); ++j)
            check(!overlaps(r, panes[j].second));
        for (const Divider& d : borders)
            check(!overlaps(r, d.cells));
        covered += area(r);
    }
    for (const Divider& d : borders) {
        const PaneNode* s = splitAt(root, d.split);
        check(s && s->axis == d.axis && d.before + 1 < s->children.size());
        const CellRect& before = s->children[d.before].cells;
        const CellRect& after = s->children[d.before + 1].cells;
        const Axis a = d.axis;
        check(sizeAlong(d.cells, a) == 1 &&
              startAlong(d.cells, a) == startAlong(before, a) + sizeAlong(before, a) &&
              startAlong(after, a) == startAlong(d.cells, a) + 1);
        check(startAlong(d.cells, across(a)) == startAlong(s->cells, across(a)) &&
              sizeAlong(d.cells, across(a)) == sizeAlong(s->cells, across(a)));
        covered += area(d.cells);
    }
    check(covered == area(root.cells));  // with no overlaps: every cell once

    for (const auto& [id, cells] : panes) {
        for (const Direction d : {Direction::Left, Direction::Right, Direction::Up, Direction::Down}) {
            const auto next = neighbour(root, id, d);
            if (!next) {
                for (const auto& other : panes)
                    check(!facing(cells, other.second, d));
                continue;
            }
            check(facing(cells, *paneCells(root, *next), d));
            // Back the other way, the pane we came from is among the candidates.
            const uint32_t from[] = {id};
            check(neighbour(root, *next, opposite(d), from) == id);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line = std::min(input.find('\n'), input.size());
    const auto parsed = parseLayout(input.substr(0, line));
    if (!parsed)
        return 0;
    PaneNode root = parsed->root;
    check(root.cells.x == 0 && root.cells.y == 0 && root.cells.cols <= kMaxPaneCells &&
          root.cells.rows <= kMaxPaneCells);
    for (const uint32_t id : parsed->unplaced)
        check(!paneCells(root, id));
    if (leaves(root).size() > 400)
        return 0;
    checkTree(root);

    // Each edit takes four bytes: what, which pane or divider, an axis or a position, a size.
    for (size_t at = line + 1; at + 4 <= input.size() && at < line + 1 + 4 * 16; at += 4) {
        const uint8_t what = data[at], which = data[at + 1], how = data[at + 2], much = data[at + 3];
        const auto panes = leaves(root);
        const auto borders = dividers(root);
        const CellRect window = root.cells;
        if (what % 3 == 0) {
            const auto [id, cells] = panes[which % panes.size()];
            const Axis axis = how & 1 ? Axis::LeftRight : Axis::TopBottom;
            const std::optional<int> newSize = much ? std::optional<int>(much - 8) : std::nullopt;
            uint32_t fresh = 0;
            while (paneCells(root, fresh))
                ++fresh;
            const auto split = splitPane(root, id, axis, fresh, newSize);
            check(split.has_value() == (sizeAlong(cells, axis) >= 3));
            if (!split)
                continue;
            check(leaves(*split).size() == panes.size() + 1);
            root = *split;
        } else if (what % 3 == 1) {
            const auto removed = removePane(root, panes[which % panes.size()].first);
            check(removed.has_value() == (panes.size() > 1));
            if (!removed)
                continue;
            check(leaves(*removed).size() == panes.size() - 1);
            root = *removed;
        } else {
            if (borders.empty())
                continue;
            const Divider& d = borders[which % borders.size()];
            const auto range = dividerRange(root, d);
            check(range && range->first <= startAlong(d.cells, d.axis) &&
                  startAlong(d.cells, d.axis) <= range->second);
            const int position = range->first - 4 + (how | much << 8) % (range->second - range->first + 9);
            const auto resize = resizeForDrag(root, d, position);
            root = moveDivider(root, d, position);
            // tmux, asked for that size of that pane, gives it that size.
            if (resize)
                check(sizeAlong(*paneCells(root, resize->pane), resize->axis) == resize->size);
        }
        check(root.cells == window);
        checkTree(root);
    }
    return 0;
}
