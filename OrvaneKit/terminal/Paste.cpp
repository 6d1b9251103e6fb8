/*
 * Walks the input once. Each line end is folded into one CR, each UTF-8 sequence is checked with
 * `sequenceLength`, and malformed bytes are skipped one at a time. C0 controls other than tab and
 * the two-byte forms of C1 controls are dropped.
 */
#include "Paste.h"

#include <cstdint>

namespace orvane {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is malformed.
size_t sequenceLength(std::string_view s, size_t i)
{
    const auto b = uint8_t(s[i]);
    size_t n = 0;
    uint32_t min = 0;
    if (b < 0x80)
        return 1;
    // Lone continuation bytes (10xxxxxx) and F8–FF match no lead pattern and return 0.
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    // `0x7F >> n` keeps the lead byte's payload bits: 5 for n=2, 4 for n=3, 3 for n=4.
    uint32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto c = uint8_t(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    // The minimum rejects overlong forms: C0 9B decodes to 0x1B < 0x80, so an ESC cannot pass
    // hidden.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string pasteBytes(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = uint8_t(s[i]);
        if (b == '\r' || b == '\n') {
            out += '\r';
            // CR LF is one line end, but CR CR LF gives two CRs.
            i += (b == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        const size_t n = sequenceLength(s, i);
        if (n == 0) {
            // Only the bad lead byte is skipped; the bytes after it are examined again on their
            // own.
            ++i;
            continue;
        }
        // DEL (0x7F) is not below 0x20, so it is kept as text.
        const bool c0 = b < 0x20 && b != '\t';
        // U+0080–U+009F are C2 80 – C2 9F.
        const bool c1 = n == 2 && b == 0xC2 && uint8_t(s[i + 1]) < 0xA0;
        if (!c0 && !c1)
            out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace orvane
