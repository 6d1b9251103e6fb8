/*
 * Interns VTExtra values with reference 0 kept for none: inUse_ marks live slots, free_ holds
 * swept slots for reuse, and sweep() frees the ones the caller's used flags leave unset.
 */
#include "Extras.h"

#include <functional>

namespace orvane {

size_t ExtraTable::Hash::operator()(const VTExtra& e) const
{
    const std::hash<std::string> h;
    // Mixes the three fields operator== compares, so equal extras always hash alike.
    return h(e.link) ^ (h(e.linkId) * 31) ^ (size_t(e.underlineColor.bits()) * 0x9E3779B97F4A7C15);
}

uint32_t ExtraTable::ref(const VTExtra& e)
{
    // An empty extra needs no entry, because 0 already means none.
    if (e.empty())
        return 0;
    if (const auto it = index_.find(e); it != index_.end())
        return it->second;
    // Only new extras count toward wantsSweep().
    ++requestsSinceSweep_;
    uint32_t r;
    if (!free_.empty()) {
        r = free_.back();
        free_.pop_back();
    } else if (entries_.size() <= kMaxRef) {
        r = uint32_t(entries_.size());
        entries_.emplace_back();
        inUse_.push_back(false);
    } else {
        return 0;
    }
    entries_[r] = e;
    inUse_[r] = true;
    index_.emplace(e, r);
    return r;
}

void ExtraTable::sweep(const std::vector<bool>& used)
{
    // Starts at 1 so the reserved slot 0 is never freed; a freed slot reads as nullptr through
    // extra().
    for (uint32_t r = 1; r < entries_.size(); ++r) {
        if (!inUse_[r] || (r < used.size() && used[r]))
            continue;
        index_.erase(entries_[r]);
        entries_[r] = VTExtra();
        inUse_[r] = false;
        free_.push_back(r);
    }
    requestsSinceSweep_ = 0;
}

}  // namespace orvane
