// What some cells carry beyond their character and rendition: the hyperlink a program put
// them in (OSC 8) and the colour of their underline (SGR 58). Few cells have any, so a cell
// holds only a small reference (VTCell::extra) to an entry kept here; equal extras share
// an entry.
#pragma once

#include "VTCell.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane {

struct VTExtra {
    std::string link;        // the hyperlink's URI; empty for none
    std::string linkId;      // its id: cells with the same URI and id are one link, even apart
    VTColor underlineColor;  // the default colour: the text's own

    bool empty() const { return link.empty() && underlineColor.isDefault(); }
    // Whether two extras belong to the same hyperlink (their underline colours aside).
    bool sameLink(const VTExtra& other) const { return link == other.link && linkId == other.linkId; }
    friend bool operator==(const VTExtra&, const VTExtra&) = default;
};

class ExtraTable {
public:
    // References 1 to kMaxRef; 0 is none.
    static constexpr uint32_t kMaxRef = (uint32_t(1) << VTCell::kExtraBits) - 1;

    // The extra a reference stands for; nullptr for 0 and for one the table no longer holds.
    const VTExtra* extra(uint32_t ref) const
    {
        return ref < entries_.size() && inUse_[ref] ? &entries_[ref] : nullptr;
    }
    // The reference for an extra, the same one for equal extras; 0 for an empty extra and
    // when the table is full.
    uint32_t ref(const VTExtra& e);
    // True when the table is full and enough was asked of it since the last sweep for
    // another to be worth its scan of every cell.
    bool wantsSweep() const { return full() && requestsSinceSweep_ >= kMaxRef / 4; }
    // Frees every entry whose flag in `used` (indexed by reference, kMaxRef + 1 long) is false.
    void sweep(const std::vector<bool>& used);
    size_t size() const { return index_.size(); }

private:
    struct Hash {
        size_t operator()(const VTExtra& e) const;
    };
    bool full() const { return free_.empty() && entries_.size() > kMaxRef; }

    std::vector<VTExtra> entries_{1};  // by reference; entry 0 stays empty
    std::vector<bool> inUse_ = std::vector<bool>(1);
    std::unordered_map<VTExtra, uint32_t, Hash> index_;
    std::vector<uint32_t> free_;
    size_t requestsSinceSweep_ = 0;
};

}  // namespace orvane
