/*
 * Handles graphics commands in parts: GraphicsReader::feed() gathers key bytes up to the first
 * ';', then base64-decodes the rest straight into the caller's buffer, and finish() parses the
 * gathered keys with parseGraphicsKeys(). begin() must come before each command, because it names
 * the buffer and its limit and resets the decoder's pending bits. pngSize() reads the dimensions
 * from a decoded PNG's header.
 */
#include "GraphicsCommand.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

namespace orvane {

namespace {

// Each byte's digit value, or -1 for every byte outside the alphabet, so the decoder can skip
// padding and line breaks with one lookup.
constexpr std::array<int8_t, 256> kBase64 = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[uint8_t(digits[i])] = int8_t(i);
    return t;
}();

// A number clamped to 32 bits; false for text that is not one.
bool number(std::string_view v, int64_t& out)
{
    if (v.empty())
        return false;
    bool negative = false;
    if (v[0] == '-') {
        negative = true;
        v.remove_prefix(1);
    }
    if (v.empty() || v.size() > 32)
        return false;
    uint64_t n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9')
            return false;
        // Saturates at 2^40 so that long digit strings cannot overflow, far above the 32-bit range
        // the result is clamped to.
        n = std::min<uint64_t>(n * 10 + uint64_t(c - '0'), uint64_t(1) << 40);
    }
    // Example: "99999999999" gives 4294967295, and "-99999999999" gives INT32_MIN.
    out = negative ? std::max<int64_t>(-int64_t(n), INT32_MIN) : std::min<int64_t>(int64_t(n), UINT32_MAX);
    return true;
}

}  // namespace

GraphicsKeys parseGraphicsKeys(std::string_view text)
{
    GraphicsKeys k;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view pair = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // Empty pairs, as from ",," or a trailing comma, are skipped without marking the keys bad.
        if (pair.empty())
            continue;
        // A pair needs a one-character key, '=' and a non-empty value; a bad pair marks the keys
        // but the pairs after it are still read.
        if (pair.size() < 3 || pair[1] != '=') {
            k.bad = true;
            continue;
        }
        const char key = pair[0];
        const std::string_view value = pair.substr(2);
        if (key == 'a' || key == 't' || key == 'd' || key == 'o') {
            if (value.size() != 1) {
                k.bad = true;
                continue;
            }
            (key == 'a' ? k.action : key == 't' ? k.medium : key == 'd' ? k.deleteWhat : k.compression) = value[0];
            continue;
        }
        int64_t n = 0;
        if (!number(value, n)) {
            k.bad = true;
            continue;
        }
        // Negative numbers become 0 for the unsigned keys; only z keeps its sign.
        const uint32_t u = uint32_t(std::max<int64_t>(n, 0));
        switch (key) {
        case 'q': k.quiet = int(std::min<uint32_t>(u, 2)); break;
        case 'f': k.format = u; break;
        case 'i': k.id = u; break;
        case 'I': k.number = u; break;
        case 'p': k.placement = u; break;
        case 's': k.width = u; break;
        case 'v': k.height = u; break;
        case 'x': k.x = u; break;
        case 'y': k.y = u; break;
        case 'w': k.w = u; break;
        case 'h': k.h = u; break;
        case 'c': k.cols = u; break;
        case 'r': k.rows = u; break;
        case 'X': k.offsetX = u; break;
        case 'Y': k.offsetY = u; break;
        case 'z': k.z = int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); break;
        case 'm': k.more = u != 0; break;
        case 'C': k.keepCursor = u != 0; break;
        default: break;
        }
    }
    return k;
}

void GraphicsReader::begin(std::vector<uint8_t>* out, size_t limit)
{
    keys_.clear();
    inPayload_ = false;
    overflow_ = false;
    out_ = out;
    limit_ = limit;
    // Bits left over from a previous command must not carry into this one.
    bits_ = 0;
    bitCount_ = 0;
}

void GraphicsReader::feed(const uint8_t* p, const uint8_t* end)
{
    while (!inPayload_ && p < end) {
        const uint8_t c = *p++;
        if (c == ';')
            inPayload_ = true;
        else if (keys_.size() <= kMaxKeyBytes)
            keys_ += char(c);
    }
    // With no buffer, or after an overflow, payload bytes are consumed but not decoded.
    if (overflow_ || !out_)
        return;
    for (; p < end; ++p) {
        const int v = kBase64[*p];
        if (v < 0)
            continue;  // padding, line breaks
        // Only the low bitCount_ bits are ever read, so bits shifted out of the 32-bit word do no
        // harm.
        bits_ = bits_ << 6 | uint32_t(v);
        bitCount_ += 6;
        if (bitCount_ >= 8) {
            bitCount_ -= 8;
            // Once out_ holds limit_ bytes, the next decoded byte sets overflow_ and the rest of
            // the command is ignored.
            if (out_->size() >= limit_) {
                overflow_ = true;
                return;
            }
            // Example: "TQ" gives T=19 and Q=16; (19<<6|16)>>4 = 1232>>4 = 77, which is 'M'.
            out_->push_back(uint8_t(bits_ >> bitCount_));
        }
    }
}

GraphicsKeys GraphicsReader::finish()
{
    // Key text that is too long is refused whole rather than parsed in part.
    GraphicsKeys k = keys_.size() > kMaxKeyBytes ? GraphicsKeys{.bad = true} : parseGraphicsKeys(keys_);
    keys_.clear();
    keys_.shrink_to_fit();
    // Detaches the buffer, so feed() after finish() decodes nothing until the next begin().
    out_ = nullptr;
    return k;
}

std::optional<std::pair<uint32_t, uint32_t>> pngSize(std::span<const uint8_t> png)
{
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Needs 24 bytes: the 8-byte signature, the IHDR chunk's 4-byte length and 4-byte type, then
    // the width at 16 and the height at 20.
    if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
        return std::nullopt;
    if (!std::equal(png.begin() + 12, png.begin() + 16, "IHDR"))
        return std::nullopt;
    auto be32 = [&](size_t at) {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
    };
    return std::pair{be32(16), be32(20)};
}

}  // namespace orvane
