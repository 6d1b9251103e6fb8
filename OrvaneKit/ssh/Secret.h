// Memory for secrets: a typed password, the client key's seed and the texts made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

// Bytes kept on pages of their own that core dumps leave out (MADV_DONTDUMP) and that are wiped
// before they are given back: on release, and when the buffer grows onto new pages. clear() and
// pop_back() wipe what they remove. A NUL always follows the bytes, for C interfaces. Moves hand
// the pages over; there are no copies.
class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(std::span<const uint8_t> bytes);
    explicit SecretBuffer(std::string_view text);
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer();

    const uint8_t* data() const { return data_ ? data_ : reinterpret_cast<const uint8_t*>(""); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const uint8_t> bytes() const { return {data(), size_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data()), size_}; }
    const char* c_str() const { return reinterpret_cast<const char*>(data()); }
    uint8_t& operator[](size_t i) { return data_[i]; }

    // Room for `capacity` bytes without moving to new pages.
    void reserve(size_t capacity);
    // Bytes added are zero; bytes cut off are wiped.
    void resize(size_t size);
    void push_back(uint8_t byte);
    void append(std::span<const uint8_t> bytes);
    void append(std::string_view text);
    void pop_back();
    void clear();

    // Whether core dumps leave the pages out (the system accepted MADV_DONTDUMP); true while
    // nothing is allocated.
    bool excludedFromCoreDumps() const { return !data_ || dontDump_; }

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0; // bytes of pages; room for mapped_ - 1 bytes and the NUL
    bool dontDump_ = false;
};

} // namespace orvane
