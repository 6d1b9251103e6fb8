/*
 * Converts between bytes and text for the SSH code: strict Base64 in both directions, SHA-256
 * through OpenSSL, lossy UTF-8 decoding, and SSH wire integers and length-prefixed strings. Each
 * conversion is a template over its output container, used once with std::string or std::vector
 * and once with SecretBuffer, so plain and secret results share one code path. WireReader walks a
 * borrowed span with a cursor that moves only when a read succeeds.
 */
#include "Encoding.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace orvane {

namespace {

// The index of each letter is its 6-bit value; base64Value is the inverse and returns -1 for every
// other character, '=' included.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

namespace {

// Packs each 3 bytes big-endian into 24 bits and emits four 6-bit letters; a tail of 1 or 2 bytes
// is zero-filled and padded. Example: the single byte 0x4D gives v = 0x4D0000, letters 19 and 16,
// so "TQ==".
template <typename Text> void encodeInto(Text& out, std::span<const uint8_t> bytes)
{
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto put = [&out](char c) { out.push_back(uint8_t(c)); };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put(kAlphabet[v & 63]);
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        const uint32_t v = uint32_t(bytes[i]) << 16;
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put('=');
        put('=');
    } else if (rest == 2) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put('=');
    }
}

// False for text that is not strict Base64.
template <typename Bytes> bool decodeInto(Bytes& out, std::string_view text)
{
    if (text.size() % 4 != 0)
        return false;
    // One trailing '=' means one pad, two mean two; an '=' anywhere else later fails in
    // base64Value.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d;
            // Only the final group may hold padding, and only in its last one or two places; those
            // places count as zero bits.
            if (last && k >= 4 - padding)
                d = 0; // the padding itself
            else if ((d = base64Value(c)) < 0)
                return false;
            v = v << 6 | uint32_t(d);
        }
        // Each group yields 3 bytes, minus one per pad: "TQ==" gives v = 0x4D0000 and emits only
        // 0x4D.
        out.push_back(uint8_t(v >> 16));
        if (!(last && padding == 2))
            out.push_back(uint8_t(v >> 8));
        if (!(last && padding >= 1))
            out.push_back(uint8_t(v));
    }
    return true;
}

} // namespace

std::string base64Encode(std::span<const uint8_t> bytes)
{
    std::string out;
    encodeInto(out, bytes);
    return out;
}

SecretBuffer base64EncodeSecret(std::span<const uint8_t> bytes)
{
    SecretBuffer out;
    encodeInto(out, bytes);
    return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text)
{
    std::vector<uint8_t> out;
    if (!decodeInto(out, text))
        return std::nullopt;
    return out;
}

std::optional<SecretBuffer> base64DecodeSecret(std::string_view text)
{
    SecretBuffer out;
    if (!decodeInto(out, text))
        return std::nullopt;
    return out;
}

std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes)
{
    std::array<uint8_t, 32> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

void wipe(void* data, size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

// Comparing against remaining() instead of adding to pos_ keeps a huge count from wrapping; on
// failure pos_ does not move.
std::optional<std::span<const uint8_t>> WireReader::bytes(size_t count)
{
    if (count > remaining())
        return std::nullopt;
    const auto part = data_.subspan(pos_, count);
    pos_ += count;
    return part;
}

std::optional<uint32_t> WireReader::u32()
{
    const auto b = bytes(4);
    if (!b)
        return std::nullopt;
    return uint32_t((*b)[0]) << 24 | uint32_t((*b)[1]) << 16 | uint32_t((*b)[2]) << 8 | (*b)[3];
}

std::optional<std::span<const uint8_t>> WireReader::string()
{
    const size_t start = pos_;
    const auto length = u32();
    if (!length)
        return std::nullopt;
    // A length that runs past the end rewinds over the four length bytes already read, so a failed
    // read consumes nothing.
    const auto b = bytes(*length);
    if (!b)
        pos_ = start;
    return b;
}

namespace {

template <typename Bytes> void putU32Into(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

} // namespace

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    putU32Into(out, value);
}

void putString(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    // A big-endian u32 length goes before the bytes, the layout WireReader::string reads back.
    putU32Into(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void putString(std::vector<uint8_t>& out, std::string_view text)
{
    putString(out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void putU32(SecretBuffer& out, uint32_t value)
{
    putU32Into(out, value);
}

void putString(SecretBuffer& out, std::span<const uint8_t> bytes)
{
    putU32Into(out, uint32_t(bytes.size()));
    out.append(bytes);
}

void putString(SecretBuffer& out, std::string_view text)
{
    putU32Into(out, uint32_t(text.size()));
    out.append(text);
}

namespace {

template <typename Text> void decodeUTF8Into(Text& out, std::span<const uint8_t> bytes)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    out.reserve(bytes.size() * 3); // room for every replacement
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte.
        size_t need = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        // Leads C0, C1 and F5 to FF leave need at 0 and become one replacement each; the narrowed
        // second-byte ranges after E0, ED, F0 and F4 refuse overlong forms, surrogates and code
        // points above U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        }
        size_t k = 1; // bytes of a valid prefix, the lead included
        // Counts continuation bytes until one is out of range, the sequence is complete or the
        // input ends; k then spans the longest valid prefix.
        while (need > 0 && k <= need && i + k < bytes.size()) {
            const uint8_t c = bytes[i + k];
            if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80)
                break;
            ++k;
        }
        // A short prefix becomes a single replacement and is skipped whole. Example: E2 82 41
        // gives k = 2, so one U+FFFD, and then 'A' is read normally.
        if (need > 0 && k == need + 1)
            out.append(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), k));
        else
            out.append(kReplacement); // one for each maximal invalid part
        i += k;
    }
}

} // namespace

std::string decodeUTF8Lossy(std::span<const uint8_t> bytes)
{
    std::string out;
    decodeUTF8Into(out, bytes);
    return out;
}

SecretBuffer decodeUTF8LossySecret(std::span<const uint8_t> bytes)
{
    SecretBuffer out;
    decodeUTF8Into(out, bytes);
    return out;
}

// Only the bytes A to Z change, so multi-byte UTF-8 sequences pass through unchanged.
std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

} // namespace orvane
