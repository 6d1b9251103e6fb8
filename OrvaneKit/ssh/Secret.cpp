#include "Secret.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace orvane {

SecretBuffer::SecretBuffer(std::span<const uint8_t> bytes)
{
    append(bytes);
}

SecretBuffer::SecretBuffer(std::string_view text)
{
    append(text);
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)), dontDump_(std::exchange(other.dontDump_, false))
{
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        dontDump_ = std::exchange(other.dontDump_, false);
    }
    return *this;
}

SecretBuffer::~SecretBuffer()
{
    release();
}

void SecretBuffer::release()
{
    if (!data_)
        return;
    OPENSSL_cleanse(data_, mapped_);
    munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
    dontDump_ = false;
}

void SecretBuffer::reserve(size_t capacity)
{
    if (capacity < mapped_)
        return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t wanted = std::max(capacity + 1, mapped_ * 2);
    const size_t length = (wanted + page - 1) / page * page;
    void* pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    const bool dontDump = madvise(pages, length, MADV_DONTDUMP) == 0;
    auto* bytes = static_cast<uint8_t*>(pages);
    const size_t size = size_;
    if (data_)
        std::memcpy(bytes, data_, size_);
    release();
    data_ = bytes;
    size_ = size;
    mapped_ = length;
    dontDump_ = dontDump;
}

void SecretBuffer::resize(size_t size)
{
    if (size > size_)
        reserve(size); // the bytes past the end are zero already
    else if (data_)
        OPENSSL_cleanse(data_ + size, size_ - size);
    size_ = size;
}

void SecretBuffer::push_back(uint8_t byte)
{
    reserve(size_ + 1);
    data_[size_++] = byte; // fresh pages are zero: the NUL after it is there already
}

void SecretBuffer::append(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return;
    reserve(size_ + bytes.size());
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void SecretBuffer::append(std::string_view text)
{
    append(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void SecretBuffer::pop_back()
{
    if (size_ > 0)
        data_[--size_] = 0;
}

void SecretBuffer::clear()
{
    if (data_)
        OPENSSL_cleanse(data_, size_);
    size_ = 0;
}

} // namespace orvane
