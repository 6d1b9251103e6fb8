// The scrollback ring and the circular store of its lines' bytes.
#include "ScrollbackStore.h"

#include "CellBytes.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

constexpr size_t kCell = sizeof(VTCell);
constexpr size_t kMinStore = size_t(64) << 10;

bool sameBytes(const VTCell& a, const VTCell& b)
{
    return std::memcmp(&a, &b, kCell) == 0;
}

// Where row's trailing run of byte copies of its last cell begins. Cells that differ only
// in bits no field uses count as different, which keeps a few cells more than needed. The
// cell compared with is the first of the run the row knows of, near the text, rather than
// the last one, which nothing else reads.
size_t trailingRun(const VTRow& row)
{
    const size_t n = row.size();
    if (n == 0)
        return 0;
    const VTCell* c = row.data();
    size_t end = std::min<size_t>(row.blankFrom, n - 1);
    const VTCell& last = c[end];
    while (end > 0 && sameBytes(c[end - 1], last))
        --end;
    return end;
}

} // namespace

void ScrollbackStore::push(const VTRow& row, size_t limit, const PlainStart& plain)
{
    append(row, nullptr, limit, plain);
}

void ScrollbackStore::take(VTRow& row, size_t limit, const PlainStart& plain)
{
    append(row, &row, limit, plain);
}

void ScrollbackStore::append(const VTRow& row, VTRow* taken, size_t limit, const PlainStart& plain)
{
    if (limit == 0)
        return;
    Line* l;
    if (ring_.size() >= limit) {
        // The oldest line's place in the ring becomes the newest's.
        l = &ring_[first_];
        release(*l);
        first_ = first_ + 1 == ring_.size() ? 0 : first_ + 1;
        ++dropped_;
        // Once the ring is full a row is taken only for the cells of one taken before: the
        // screen's rows are not made anew for every line.
        if (spare_.empty())
            taken = nullptr;
    } else {
        if (first_ != 0) {
            std::rotate(ring_.begin(), ring_.begin() + std::ptrdiff_t(first_), ring_.end());
            first_ = 0;
        }
        l = &ring_.emplace_back();
    }
    l->cols = uint32_t(row.size());
    l->wrapped = row.wrapped;
    l->len = uint32_t(trailingRun(row));
    l->fill = row.empty() ? VTCell{} : row[l->len];
    write(*l, row, plain, taken);
}

// Stores the first l.len cells of row for line l, the newest, packed when they allow it.
void ScrollbackStore::write(Line& l, const VTRow& row, const PlainStart& plain, VTRow* taken)
{
    const size_t n = l.len;
    const VTCell* cells = row.data();
    l.packed = false;
    l.at = 0;
    if (n == 0)
        return;
    if (used_ + n * kCell > store_.size())
        regrow(std::max({store_.size() + store_.size() / 2, used_ + n * kCell, kMinStore}));
    const size_t cap = store_.size();
    size_t at = begin_ + used_;
    if (at >= cap)
        at -= cap;
    l.at = at;
    if (plain.bytes && plain.to >= n) {
        // The screen kept the characters of its plain text already.
        l.pattern = plain.pattern;
        l.packed = true;
        copyIn(at, plain.bytes, n);
        used_ += n;
        return;
    }
    std::memcpy(static_cast<void*>(&l.pattern), cells, kCell);
    // Where a plain start the screen knows of ends, another rendition mostly begins.
    const size_t probe = plain.to > 0 ? plain.to : 1;
    if (at + n <= cap) {
        l.packed = bytesFromCells(cells, n, store_.data() + at, probe);
    } else {
        scratch_.resize(n);
        l.packed = bytesFromCells(cells, n, scratch_.data(), probe);
        if (l.packed)
            copyIn(at, scratch_.data(), n);
    }
    if (!l.packed && taken && n + 4 >= row.size()) {
        // A row full to its end in more than one rendition: taking it costs less than copying.
        l.at = 0;
        l.cells = std::move(*taken);
        static_cast<std::vector<VTCell>&>(*taken) = std::move(spare_);
        spare_ = {};
        taken->blankFrom = VTRow::kUnknown;
        taken->plainTo = 0;
        return;
    }
    if (!l.packed)
        copyIn(at, cells, n * kCell);
    used_ += l.bytes();
}

void ScrollbackStore::copyIn(size_t at, const void* from, size_t n)
{
    if (n == 0)
        return;
    if (at + n <= store_.size()) {
        std::memcpy(store_.data() + at, from, n);
        return;
    }
    const size_t first = store_.size() - at;
    std::memcpy(store_.data() + at, from, first);
    std::memcpy(store_.data(), static_cast<const uint8_t*>(from) + first, n - first);
}

void ScrollbackStore::copyOut(size_t at, void* to, size_t n) const
{
    if (n == 0)
        return;
    const size_t first = std::min(n, store_.size() - at);
    std::memcpy(to, store_.data() + at, first);
    std::memcpy(static_cast<uint8_t*>(to) + first, store_.data(), n - first);
}

// Frees the bytes of l, the oldest line.
void ScrollbackStore::release(Line& l)
{
    const size_t n = l.bytes();
    if (!l.cells.empty()) {
        spare_ = std::move(l.cells);
        l.cells = {};
    }
    used_ -= n;
    begin_ += n;
    if (begin_ >= store_.size())
        begin_ -= store_.size();
}

// Moves the bytes kept into a store of `capacity` bytes, the oldest first.
void ScrollbackStore::regrow(size_t capacity)
{
    Bytes next{std::make_unique_for_overwrite<uint8_t[]>(capacity), capacity};
    if (used_ > 0)
        copyOut(begin_, next.data(), used_);
    const size_t cap = store_.size();
    for (Line& l : ring_)
        if (l.bytes() > 0)
            l.at = l.at >= begin_ ? l.at - begin_ : l.at + cap - begin_;
    store_ = std::move(next);
    begin_ = 0;
}

void ScrollbackStore::clear()
{
    dropped_ += ring_.size();
    ring_.clear();
    first_ = 0;
    store_ = {};
    scratch_ = {};
    spare_ = {};
    begin_ = used_ = 0;
}

void ScrollbackStore::dropOldest(size_t n)
{
    n = std::min(n, ring_.size());
    if (n == ring_.size()) {
        clear();
        return;
    }
    for (size_t i = 0; i < n; ++i)
        release(ring_[slot(i)]);
    std::rotate(ring_.begin(), ring_.begin() + std::ptrdiff_t(first_), ring_.end());
    first_ = 0;
    ring_.erase(ring_.begin(), ring_.begin() + std::ptrdiff_t(n));
    dropped_ += n;
    // A store much larger than what it keeps is given back.
    if (used_ < store_.size() / 4 && store_.size() > kMinStore)
        regrow(std::max(used_ * 2, kMinStore));
}

// Rebuilds the cells of l from its bytes.
void ScrollbackStore::rebuild(const Line& l, const uint8_t* bytes, size_t cols, VTRow& row)
{
    row.resize(cols);
    row.wrapped = l.wrapped;
    row.blankFrom = VTRow::kUnknown;
    const size_t len = std::min<size_t>(l.len, cols);
    if (l.packed) {
        cellsFromBytes(row.data(), bytes, len, l.pattern);
    } else if (len > 0) {
        std::memcpy(static_cast<void*>(row.data()), bytes, len * kCell);
    }
    std::fill(row.begin() + std::ptrdiff_t(len), row.end(), l.fill);
}

const VTRow& ScrollbackStore::operator[](size_t i) const
{
    const Line& l = ring_[slot(i)];
    const uint64_t key = dropped_ + i;
    if (cache_.empty())
        cache_.resize(kCachedRows);
    Rebuilt& r = cache_[key % kCachedRows];
    if (r.key == key)
        return r.row;
    r.key = key;
    if (!l.cells.empty()) {
        rebuild(l, reinterpret_cast<const uint8_t*>(l.cells.data()), l.cols, r.row);
    } else if (l.bytes() > 0 && l.at + l.bytes() <= store_.size()) {
        rebuild(l, store_.data() + l.at, l.cols, r.row);
    } else {
        std::vector<uint8_t> bytes(l.bytes());
        copyOut(l.at, bytes.data(), bytes.size());
        rebuild(l, bytes.data(), l.cols, r.row);
    }
    return r.row;
}

} // namespace orvane
