// The progressive keyboard enhancement a program asks for (CSI = flags ; mode u, CSI > flags u,
// CSI < count u), kept per screen: the flags in force and a bounded stack of earlier ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// The flags, as the protocol numbers them.
enum KeyboardFlag : uint8_t {
    kDisambiguateKeys = 1,
    kReportKeyEvents = 2,
    kReportAlternateKeys = 4,
    kReportAllKeys = 8,
    kReportKeyText = 16,
};

struct KeyboardModes {
    static constexpr size_t kDepth = 16;
    static constexpr uint8_t kKnown = 31;
    uint8_t flags = 0;
    std::vector<uint8_t> stack;

    // The flags in force go on the stack (the oldest leaves a full one) and `pushed` takes over.
    void push(uint32_t pushed);
    // Back `count` pushes; popping more than were pushed turns every flag off.
    void pop(uint32_t count);
    // Mode 1 sets the flags to `given`, 2 adds them, 3 takes them away; others are ignored.
    void set(uint32_t given, uint32_t mode);
};

}  // namespace orvane
