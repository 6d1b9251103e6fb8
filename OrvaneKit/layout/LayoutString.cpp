/*
 * Converts between tmux layout strings and PaneNode trees. Parsing runs in stages: Reader turns
 * the text into Raw nodes in 64-bit numbers and records the window header, every pane id and
 * whether it stopped early or met a child outside its parent; tile drops the children that do not
 * continue their split; moveBy moves the window to 0,0; endAt cuts it to kMaxPaneCells; toNode
 * converts the result. Writing goes through appendNode, with the checksum computed over the body
 * by layoutText.
 */
#include "LayoutString.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace orvane {

namespace {

// A node as the text states it, in numbers wide enough for any sum of them.
struct Raw {
    // Each value is read as at most an int, so sums such as x + cols cannot overflow in 64 bits.
    int64_t x = 0, y = 0, cols = 0, rows = 0;
    std::optional<uint32_t> pane;
    Axis axis = Axis::LeftRight;
    std::vector<Raw> kids;

    int64_t start(Axis a) const { return a == Axis::LeftRight ? x : y; }
    int64_t size(Axis a) const { return a == Axis::LeftRight ? cols : rows; }
    int64_t end(Axis a) const { return start(a) + size(a); }
    void setSize(Axis a, int64_t n) { (a == Axis::LeftRight ? cols : rows) = n; }
    // Every edge is inclusive; for example a 40x24 node at 0,0 lies inside an 80x24 node at 0,0.
    bool inside(const Raw& outer) const
    {
        return x >= outer.x && y >= outer.y && x + cols <= outer.x + outer.cols &&
               y + rows <= outer.y + outer.rows;
    }
};

// Reads nodes as far as the grammar goes. A node it cannot finish stops the reading; the splits
// around it keep the children read before it.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    std::optional<Raw> read()
    {
        auto root = node(0, nullptr);
        // Text left after the root marks the read as stopped, but the root is still returned.
        if (pos_ != s_.size())
            stopped_ = true;
        return root;
    }

    bool hostile() const { return hostile_; }
    bool stopped() const { return stopped_; }
    const std::optional<Raw>& window() const { return window_; }
    const std::vector<uint32_t>& ids() const { return ids_; }

private:
    // A node at depth 65 stops the reading.
    static constexpr int kMaxDepth = 64;

    bool expect(char c)
    {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Digits only, with no sign, and at least one; the value is rejected as soon as it passes T's
    // maximum, so "2147483648" fails for int and v never overflows.
    template <typename T> std::optional<T> number()
    {
        const size_t start = pos_;
        uint64_t v = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            v = v * 10 + uint64_t(s_[pos_++] - '0');
            if (v > uint64_t(std::numeric_limits<T>::max()))
                return std::nullopt;
        }
        if (pos_ == start)
            return std::nullopt;
        return T(v);
    }
    // "," and a pane id. tmux's own select-layout also takes panes without an id, where the comma
    // is followed by the next node's "COLSx": that is not a pane id.
    bool paneIdFollows() const
    {
        // For example ",5}" is a pane id, while ",40x24,..." is a following node because its
        // digits are followed by 'x'.
        size_t i = pos_ + 1;
        while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9')
            ++i;
        return pos_ < s_.size() && s_[pos_] == ',' && i > pos_ + 1 && (i == s_.size() || s_[i] != 'x');
    }
    std::optional<Raw> stop()
    {
        stopped_ = true;
        return std::nullopt;
    }

    std::optional<Raw> node(int depth, const Raw* parent)
    {
        if (depth > kMaxDepth)
            return stop();
        Raw n;
        const auto cols = number<int>();
        if (!cols || !expect('x'))
            return stop();
        const auto rows = number<int>();
        if (!rows || !expect(','))
            return stop();
        const auto x = number<int>();
        if (!x || !expect(','))
            return stop();
        const auto y = number<int>();
        if (!y)
            return stop();
        n.x = *x;
        n.y = *y;
        n.cols = *cols;
        n.rows = *rows;
        // The root header is kept as the window even if the rest fails, so parseLayout can fall
        // back to one pane of the window's size.
        if (!parent)
            window_ = n;
        // Not a stop: the callers check hostile_ and abandon every enclosing split.
        if (parent && !n.inside(*parent)) {
            hostile_ = true;
            return std::nullopt;
        }
        if (paneIdFollows()) {
            // Skips the comma that paneIdFollows has already checked.
            ++pos_;
            n.pane = number<uint32_t>();
            if (!n.pane)
                return stop();
            ids_.push_back(*n.pane);
            return n;
        }
        char close;
        if (expect('{')) {
            close = '}';
            n.axis = Axis::LeftRight;
        } else if (expect('[')) {
            close = ']';
            n.axis = Axis::TopBottom;
        } else {
            return stop();
        }
        // Children are read until one stops the reading or no comma follows; a child that fails is
        // left out, and the ones read before it stay.
        do {
            auto kid = node(depth + 1, &n);
            if (hostile_)
                return std::nullopt;
            if (kid)
                n.kids.push_back(std::move(*kid));
        } while (!stopped_ && expect(','));
        // A missing closing bracket stops the reading, but the children read so far are kept.
        if (!stopped_ && !expect(close))
            stopped_ = true;
        // A split with no children left is dropped.
        if (n.kids.empty())
            return std::nullopt;
        return n;
    }

    std::string_view s_;
    size_t pos_ = 0;
    bool hostile_ = false;
    bool stopped_ = false;
    std::optional<Raw> window_;
    std::vector<uint32_t> ids_;
};

// Keeps of each split the children that continue its tiling; false when what is left does not
// fill the node. A split left with one child becomes that child.
bool tile(Raw& n, std::set<uint32_t>& seen, bool& dropped)
{
    // A pane is kept only with at least one cell each way and an id not seen before, so a repeated
    // id drops the later pane.
    if (n.pane)
        return n.cols >= 1 && n.rows >= 1 && seen.insert(*n.pane).second;
    const Axis a = n.axis, b = across(a);
    // next is where the next child must start; each child moves it one past its end, for the
    // one-cell border.
    int64_t next = n.start(a);
    std::vector<Raw> kept;
    for (Raw& k : n.kids) {
        // For example, in the 80-wide split of "80x24,0,0{40x24,0,0,0,39x24,41,0,1}", the first
        // child ends at 40, so next becomes 41, the second starts there and ends at 80, and next
        // becomes 81, which is the split's end plus one.
        if (k.start(a) == next && k.size(a) >= 1 && k.end(a) <= n.end(a) && k.start(b) == n.start(b) &&
            k.size(b) == n.size(b) && tile(k, seen, dropped)) {
            next = k.end(a) + 1;
            kept.push_back(std::move(k));
        } else {
            // A dropped child does not move next, so a node overlapping its siblings is left out
            // while the sibling after it still fits.
            dropped = true;
        }
    }
    n.kids = std::move(kept);
    // The kept children must reach the node's end; otherwise the caller drops this node as well.
    if (n.kids.empty() || next != n.end(a) + 1)
        return false;
    // The only child then starts and ends with the split, so it takes the split's place with the
    // same cells.
    if (n.kids.size() == 1) {
        Raw only = std::move(n.kids.front());
        n = std::move(only);
    }
    return true;
}

void moveBy(Raw& n, int64_t dx, int64_t dy)
{
    n.x += dx;
    n.y += dy;
    for (Raw& k : n.kids)
        moveBy(k, dx, dy);
}

// Makes a node end at `end` along an axis, `end` being past its first cell: children past it go,
// and the last one left reaches it, taking the border before the first child that went.
void endAt(Raw& n, Axis a, int64_t end)
{
    // In a split across the cut every child is cut too; in a split along it, children starting at
    // or past the cut go and the last one left is shortened.
    n.setSize(a, end - n.start(a));
    if (n.kids.empty())
        return;
    if (n.axis != a) {
        for (Raw& k : n.kids)
            endAt(k, a, end);
        return;
    }
    std::erase_if(n.kids, [&](const Raw& k) { return k.start(a) >= end; });
    endAt(n.kids.back(), a, end);
    if (n.kids.size() == 1) {
        Raw only = std::move(n.kids.front());
        n = std::move(only);
    }
}

// Every value fits in int here, as the tree has been moved to 0,0 and cut to kMaxPaneCells.
PaneNode toNode(const Raw& r)
{
    PaneNode n;
    n.cells = {int(r.x), int(r.y), int(r.cols), int(r.rows)};
    n.pane = r.pane;
    n.axis = r.axis;
    for (const Raw& k : r.kids)
        n.children.push_back(toNode(k));
    return n;
}

std::optional<uint16_t> hex16(std::string_view s)
{
    // Exactly four hex digits, in either case; for example "8205" gives 0x8205.
    if (s.size() != 4)
        return std::nullopt;
    uint16_t v = 0;
    for (const char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = uint16_t(v * 16 + d);
    }
    return v;
}

}  // namespace

uint16_t layoutChecksum(std::string_view text)
{
    uint16_t sum = 0;
    for (const char c : text)
        sum = uint16_t((sum >> 1) + ((sum & 1) << 15) + static_cast<unsigned char>(c));
    return sum;
}

namespace {

void appendNode(std::string& out, const PaneNode& n)
{
    out += std::to_string(n.cells.cols) + 'x' + std::to_string(n.cells.rows) + ',' + std::to_string(n.cells.x) +
           ',' + std::to_string(n.cells.y);
    if (n.pane) {
        out += ',' + std::to_string(*n.pane);
        return;
    }
    out += n.axis == Axis::LeftRight ? '{' : '[';
    for (size_t i = 0; i < n.children.size(); ++i) {
        if (i > 0)
            out += ',';
        appendNode(out, n.children[i]);
    }
    out += n.axis == Axis::LeftRight ? '}' : ']';
}

}  // namespace

std::string layoutText(const PaneNode& root)
{
    std::string body;
    appendNode(body, root);
    // "xxxx," and its terminating zero take six bytes.
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04x,", unsigned(layoutChecksum(body)));
    return sum + body;
}

std::optional<ParsedLayout> parseLayout(std::string_view text)
{
    // The checksum is the text before the first comma; the body starts after it.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string_view body = text.substr(comma + 1);
    Reader reader(body);
    std::optional<Raw> root = reader.read();
    // A node outside its parent, or a window header that could not be read, gives no layout at
    // all.
    if (reader.hostile() || !reader.window())
        return std::nullopt;

    ParsedLayout out;
    // A checksum that does not match is only recorded and does not stop the parse.
    out.checksumMatches = hex16(text.substr(0, comma)) == layoutChecksum(body);
    Raw window = *reader.window();
    // A zero-sized window is raised to one cell, so a fallback pane still has a cell.
    window.cols = std::max<int64_t>(window.cols, 1);
    window.rows = std::max<int64_t>(window.rows, 1);
    // For example "0x0,0,0,5" becomes one pane of 1x1.
    if (root && root->pane) {  // a window of one pane: its size is the window's
        root->cols = window.cols;
        root->rows = window.rows;
    }
    std::set<uint32_t> seen;
    bool dropped = false;
    // tile also removes from root the children it drops.
    const bool tiled = root && tile(*root, seen, dropped);
    out.complete = tiled && !dropped && !reader.stopped();
    // The fallback uses the first id in the text, even one whose pane was dropped; with no id at
    // all there is nothing to show.
    if (!tiled) {
        if (reader.ids().empty())
            return std::nullopt;
        root = window;
        root->kids.clear();
        root->pane = reader.ids().front();
    }
    // The window's first cell becomes 0,0, and every node moves with it.
    moveBy(*root, -window.x, -window.y);
    for (const Axis a : {Axis::LeftRight, Axis::TopBottom})
        if (root->size(a) > kMaxPaneCells)
            endAt(*root, a, kMaxPaneCells);
    out.root = toNode(*root);

    // Each id appears in unplaced at most once: the first copy of a repeated id is placed and
    // later copies are found already in the set.
    std::set<uint32_t> placed;
    for (const auto& [id, cells] : leaves(out.root))
        placed.insert(id);
    for (const uint32_t id : reader.ids())
        if (placed.insert(id).second)
            out.unplaced.push_back(id);
    return out;
}

}  // namespace orvane
