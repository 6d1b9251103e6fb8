/*
 * Interns scalar sequences: index_ maps each sequence to its slot in entries_, slots freed by
 * sweep() are reused through free_, and a reference is kFirstRef plus the slot.
 */
#include "Clusters.h"

namespace orvane {

char32_t ClusterTable::ref(std::u32string_view s)
{
    // Cut to kMaxScalars before the lookup, so two sequences that agree in their first 16 scalars
    // share one reference.
    std::u32string key(s.substr(0, kMaxScalars));
    if (const auto it = index_.find(key); it != index_.end())
        return kFirstRef + it->second;
    // Only new sequences count toward wantsSweep(); lookups that hit do not.
    ++requestsSinceSweep_;
    uint32_t i;
    if (!free_.empty()) {
        i = free_.back();
        free_.pop_back();
    } else if (entries_.size() < kMaxClusters) {
        i = uint32_t(entries_.size());
        entries_.emplace_back();
    } else {
        // 0 can never be a reference, since references start at kFirstRef.
        return 0;
    }
    entries_[i] = key;
    index_.emplace(std::move(key), i);
    return kFirstRef + i;
}

void ClusterTable::sweep(const std::vector<bool>& used)
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        // An empty entry is already a free slot; skipping it keeps each slot in free_ at most
        // once.
        if ((i < used.size() && used[i]) || entries_[i].empty())
            continue;
        index_.erase(entries_[i]);
        // The emptied entry makes cluster() give nothing for a stale reference.
        entries_[i] = std::u32string();
        free_.push_back(uint32_t(i));
    }
    requestsSinceSweep_ = 0;
}

void ClusterTable::clear()
{
    entries_.clear();
    index_.clear();
    free_.clear();
    requestsSinceSweep_ = 0;
}

}  // namespace orvane
