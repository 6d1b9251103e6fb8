// Characters made of more than one scalar: a base with its combining marks, an emoji with
// its variation selector, emoji joined by zero-width joiners. A cell holds one through a
// reference in its code-point field: a value above the last Unicode scalar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class ClusterTable {
public:
    static constexpr char32_t kFirstRef = 0x110000;
    // Scalars kept in one cluster; further marks on it are dropped.
    static constexpr size_t kMaxScalars = 16;
    // Clusters kept at once; a full table is swept of the ones no cell refers to.
    static constexpr size_t kMaxClusters = size_t(1) << 15;

    static bool isRef(char32_t ch) { return ch >= kFirstRef; }

    // The scalars of a cluster (nothing for a reference the table no longer holds).
    std::u32string_view cluster(char32_t ref) const
    {
        const size_t i = ref - kFirstRef;
        return i < entries_.size() ? std::u32string_view(entries_[i]) : std::u32string_view();
    }
    // The scalars a cell's code-point field stands for: its cluster's, or the field itself.
    std::u32string scalars(char32_t ch) const
    {
        return isRef(ch) ? std::u32string(cluster(ch)) : std::u32string(1, ch);
    }
    // The reference for a sequence of two or more scalars, the same one for equal
    // sequences; 0 when the table is full.
    char32_t ref(std::u32string_view s);
    // True when the table is full and enough was asked of it since the last sweep for
    // another to be worth its scan of every cell.
    bool wantsSweep() const { return full() && requestsSinceSweep_ >= kMaxClusters / 4; }
    // Frees every cluster whose entry in `used` (indexed by ref - kFirstRef) is false.
    void sweep(const std::vector<bool>& used);
    size_t size() const { return index_.size(); }
    size_t capacity() const { return entries_.size(); }
    void clear();

private:
    bool full() const { return free_.empty() && entries_.size() >= kMaxClusters; }

    std::vector<std::u32string> entries_;
    std::unordered_map<std::u32string, uint32_t> index_;
    std::vector<uint32_t> free_;
    size_t requestsSinceSweep_ = 0;
};

}  // namespace orvane
