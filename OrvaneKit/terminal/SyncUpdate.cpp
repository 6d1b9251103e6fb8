#include "SyncUpdate.h"

#include <cstring>

namespace orvane {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint32_t kSyncMode = 2026;

}  // namespace

std::optional<size_t> findSyncUpdate(std::span<const uint8_t> bytes, bool begin)
{
    const uint8_t final = begin ? 'h' : 'l';
    const uint8_t* const start = bytes.data();
    const uint8_t* const end = start + bytes.size();
    const uint8_t* p = start;
    // Output is full of escape sequences, but '?' is rare in it: look for ESC [ ? from there.
    while (p < end) {
        const uint8_t* mark = static_cast<const uint8_t*>(std::memchr(p, '?', size_t(end - p)));
        if (!mark)
            return std::nullopt;
        p = mark + 1;
        if (mark - start < 2 || mark[-2] != kEsc || mark[-1] != '[')
            continue;
        // Parameters: digits and ';', each value capped so that long digit runs stay harmless.
        const uint8_t* q = p;
        uint32_t value = 0;
        bool sync = false;
        while (q < end && ((*q >= '0' && *q <= '9') || *q == ';')) {
            if (*q == ';') {
                sync |= value == kSyncMode;
                value = 0;
            } else {
                value = value > 100000 ? value : value * 10 + uint32_t(*q - '0');
            }
            ++q;
        }
        if (q < end && *q == final && (sync || value == kSyncMode))
            return size_t(q + 1 - start);
    }
    return std::nullopt;
}

}  // namespace orvane
