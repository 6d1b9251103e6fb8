// Synchronized updates (DEC private mode 2026) found in a program's output before it is fed,
// so that a view can hold back what comes after the start of one until its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvane {

// The offset just past the first CSI ? Pm h (`begin`) or CSI ? Pm l (not `begin`) in `bytes`
// whose parameters include 2026; none when there is none. The bytes are not parsed: such a
// sequence inside a string (an OSC title, say) is found too, so the caller feeds up to the
// offset and asks the Terminal whether the mode really changed. A sequence cut off by the end
// of `bytes` is not found.
std::optional<size_t> findSyncUpdate(std::span<const uint8_t> bytes, bool begin);

}  // namespace orvane
