// Small UTF-8 helpers shared by the terminal code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

constexpr char32_t kUtf8Replacement = 0xFFFD;

inline void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes a complete sequence of the announced length; anything invalid gives U+FFFD.
[[gnu::always_inline]] inline char32_t decodeUtf8(const uint8_t* s, int len)
{
    char32_t c = 0;
    switch (len) {
    case 2:
        c = char32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
        return c >= 0x80 ? c : kUtf8Replacement;
    case 3:
        c = char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        return c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? c : kUtf8Replacement;
    case 4:
        c = char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 | char32_t(s[2] & 0x3F) << 6 |
            (s[3] & 0x3F);
        return c >= 0x10000 && c <= 0x10FFFF ? c : kUtf8Replacement;
    default:
        return kUtf8Replacement;
    }
}

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

}  // namespace orvane
