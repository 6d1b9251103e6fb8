// The scrollback store: the lines that left the top of the screen, oldest first, bounded.
#pragma once

#include "VTCell.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

// What the screen knows of plain text at a row's start: cells [0, to) are byte copies of
// `pattern` with their first byte replaced by bytes[i].
struct PlainStart {
    const uint8_t* bytes = nullptr;
    VTCell pattern{};
    size_t to = 0;
};

// Lines are kept small, one after the other in a circular store of bytes shared by all:
//  - a line's trailing run of copies of its last cell (its blank end, mostly) is kept as
//    that one cell;
//  - the cells before it, when they differ only in their first byte (the low byte of the
//    character: plain text in one rendition, nearly all of a log or a listing), are kept
//    as those bytes and one cell for the rest (taken from what the screen recorded of
//    them as they were printed when it did, else found by comparing the cells);
//  - other cells are kept whole; a row the screen hands over (take) full to its end is kept
//    as it is, its cells exchanged for those of a line taken before that left.
// So a full scrollback of short lines on a wide screen takes little memory and is written
// in order, which is what lets output that scrolls fast keep up. Reading a line rebuilds
// its cells into a small cache of rows.
class ScrollbackStore {
public:
    // A reference a read returns stays valid while fewer than this many other lines are read.
    static constexpr size_t kCachedRows = 256;

    size_t count() const { return ring_.size(); }
    // Line i, 0 being the oldest kept.
    const VTRow& operator[](size_t i) const;

    // Appends a copy of `row`, dropping the oldest line when `limit` are kept already; with a
    // limit of 0 nothing is kept. `plain` is what the screen knows of the row's plain start.
    void push(const VTRow& row, size_t limit, const PlainStart& plain = {});
    // The same for a row the caller blanks next: a row full of text to its end (but for a few
    // cells) in more than one rendition may be kept as it is, not copied; the row is then left
    // other cells, of any value and number, with nothing known of them.
    void take(VTRow& row, size_t limit, const PlainStart& plain = {});
    void clear();
    // Forgets the oldest n lines (all of them if there are fewer).
    void dropOldest(size_t n);
    // Calls f with each cell of every line, the cells of a trailing run once.
    template <class F> void forEachCell(F&& f) const;

    // Bytes the lines take in the store, for the benchmarks.
    size_t storedBytes() const { return used_; }

private:
    struct Line {
        size_t at = 0;       // where its bytes begin in store_
        uint32_t cols = 0;   // the row's length
        uint32_t len = 0;    // cells before the trailing run; the rest are copies of fill
        VTCell fill;
        VTCell pattern;      // a packed line's cells apart from their first byte
        bool packed = false; // its first len cells are kept as one byte each
        bool wrapped = false;
        std::vector<VTCell> cells;  // a line taken whole (see take); then nothing is in the store
        size_t bytes() const { return packed ? len : cells.empty() ? len * sizeof(VTCell) : 0; }
    };
    struct Rebuilt {
        uint64_t key = UINT64_MAX; // the number of the line held, counted from the first ever
        VTRow row;
    };

    size_t slot(size_t i) const
    {
        const size_t p = first_ + i;
        return p >= ring_.size() ? p - ring_.size() : p;
    }
    void append(const VTRow& row, VTRow* taken, size_t limit, const PlainStart& plain);
    void release(Line& l);
    void write(Line& l, const VTRow& row, const PlainStart& plain, VTRow* taken);
    void copyIn(size_t at, const void* from, size_t n);
    void copyOut(size_t at, void* to, size_t n) const;
    void regrow(size_t capacity);
    static void rebuild(const Line& l, const uint8_t* bytes, size_t cols, VTRow& row);

    // Exactly the lines kept, as a ring; the oldest at first_.
    std::vector<Line> ring_;
    size_t first_ = 0;
    // The lines' bytes, oldest first from begin_, wrapping around the end.
    struct Bytes {
        std::unique_ptr<uint8_t[]> bytes;  // not zeroed when made: written before it is read
        size_t count = 0;
        uint8_t* data() { return bytes.get(); }
        const uint8_t* data() const { return bytes.get(); }
        size_t size() const { return count; }
    };
    Bytes store_;
    size_t begin_ = 0;
    size_t used_ = 0;
    std::vector<uint8_t> scratch_;
    // The cells of the last line taken whole that left, for the next row taken.
    std::vector<VTCell> spare_;
    // Lines dropped so far: line i is line dropped_ + i counted from the first ever pushed.
    uint64_t dropped_ = 0;
    mutable std::vector<Rebuilt> cache_;
};

template <class F> void ScrollbackStore::forEachCell(F&& f) const
{
    VTRow row;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < ring_.size(); ++i) {
        const Line& l = ring_[slot(i)];
        const uint8_t* from = reinterpret_cast<const uint8_t*>(l.cells.data());
        if (l.cells.empty()) {
            bytes.resize(l.bytes());
            copyOut(l.at, bytes.data(), bytes.size());
            from = bytes.data();
        }
        rebuild(l, from, std::min(l.cols, l.len + 1), row);
        for (const VTCell& c : row)
            f(c);
    }
}

} // namespace orvane
