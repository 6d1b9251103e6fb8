#include "CellBytes.h"

#include <bit>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVANE_AVX2_PATH 1
#endif

namespace orvane {

namespace {

constexpr size_t kCell = sizeof(VTCell);
static_assert(kCell == 12, "the vector paths take eight cells as 96 bytes");

// The bits of a cell's first four bytes other than its first byte.
constexpr uint32_t kRest = std::endian::native == std::endian::little ? ~uint32_t(0xFF) : ~uint32_t(0xFF) >> 8;

void cellsFromBytesPortable(uint8_t* out, const uint8_t* p, size_t n, const VTCell& pattern, uint8_t* copy)
{
    for (size_t i = 0; i < n; ++i, out += kCell) {
        std::memcpy(out, &pattern, kCell);
        out[0] = p[i];
    }
    if (copy)
        std::memcpy(copy, p, n);
}

// Stops at the first cell that differs.
uint64_t differencesPortable(const uint8_t* b, size_t n, uint8_t* out, uint32_t w0, uint64_t a0)
{
    for (size_t i = 0; i < n; ++i, b += kCell) {
        uint32_t w;
        uint64_t a;
        std::memcpy(&w, b, 4);
        std::memcpy(&a, b + 4, 8);
        if (const uint64_t diff = uint64_t((w ^ w0) & kRest) | (a ^ a0); diff != 0)
            return diff;
        out[i] = b[0];
    }
    return 0;
}

#ifdef ORVANE_AVX2_PATH
// Eight cells are 96 bytes, three 32-byte vectors. Their first bytes sit at 0, 12, 24, ... 84;
// per 16-byte lane that is:
//   vector 0: lane 0 bytes 0 and 12 (cells 0, 1), lane 1 byte 8 (cell 2)
//   vector 1: lane 0 byte 4 (cell 3), lane 1 bytes 0 and 12 (cells 4, 5)
//   vector 2: lane 0 byte 8 (cell 6), lane 1 byte 4 (cell 7)
constexpr char Z = char(0x80);  // a shuffle index that gives 0

// Eight copies of the cell whose three 32-bit words are w, as three vectors.
__attribute__((target("avx2"))) inline void patternVectors(const uint32_t* w, __m256i& p0, __m256i& p1, __m256i& p2)
{
    const int a = int(w[0]), b = int(w[1]), c = int(w[2]);
    p0 = _mm256_setr_epi32(a, b, c, a, b, c, a, b);
    p1 = _mm256_setr_epi32(c, a, b, c, a, b, c, a);
    p2 = _mm256_setr_epi32(b, c, a, b, c, a, b, c);
}

__attribute__((target("avx2"))) void cellsFromBytesAvx2(uint8_t* out, const uint8_t* p, size_t n,
                                                      const VTCell& pattern, uint8_t* copy)
{
    uint32_t w[3];
    std::memcpy(w, &pattern, kCell);
    w[0] &= kRest;
    __m256i p0, p1, p2;
    patternVectors(w, p0, p1, p2);
    // Byte k of each lane of the broadcast is character k.
    const __m256i s0 = _mm256_setr_epi8(0, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, Z, Z, Z,  //
                                        Z, Z, Z, Z, Z, Z, Z, Z, 2, Z, Z, Z, Z, Z, Z, Z);
    const __m256i s1 = _mm256_setr_epi8(Z, Z, Z, Z, 3, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                        4, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 5, Z, Z, Z);
    const __m256i s2 = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, 6, Z, Z, Z, Z, Z, Z, Z,  //
                                        Z, Z, Z, Z, 7, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    // Eight cells at a time; a last part shorter than eight is written with the cells before
    // it again.
    for (size_t i = 0;; i += 8) {
        if (i + 8 > n)
            i = n - 8;
        int64_t eight;
        std::memcpy(&eight, p + i, 8);
        if (copy)
            std::memcpy(copy + i, &eight, 8);
        const __m256i c = _mm256_set1_epi64x(eight);
        uint8_t* o = out + i * kCell;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_or_si256(p0, _mm256_shuffle_epi8(c, s0)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_or_si256(p1, _mm256_shuffle_epi8(c, s1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_or_si256(p2, _mm256_shuffle_epi8(c, s2)));
        if (i + 8 == n)
            return;
    }
}

__attribute__((target("avx2"))) uint64_t differencesAvx2(const uint8_t* b, size_t n, uint8_t* out, uint32_t w0,
                                                       uint64_t a0)
{
    const uint32_t w[3] = {w0 & kRest, uint32_t(a0), uint32_t(a0 >> 32)};
    __m256i p0, p1, p2;
    patternVectors(w, p0, p1, p2);
    const uint32_t k = kRest;
    const __m256i m0 = _mm256_setr_epi32(int(k), -1, -1, int(k), -1, -1, int(k), -1);
    const __m256i m1 = _mm256_setr_epi32(-1, int(k), -1, -1, int(k), -1, -1, int(k));
    const __m256i m2 = _mm256_setr_epi32(-1, -1, int(k), -1, -1, int(k), -1, -1);
    // Gathers the first bytes: cells 0, 1, 3, 6 to bytes 0, 1, 3, 6 of lane 0 and cells
    // 2, 4, 5, 7 to bytes 2, 4, 5, 7 of lane 1.
    const __m256i g0 = _mm256_setr_epi8(0, 12, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                        Z, Z, 8, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m256i g1 = _mm256_setr_epi8(Z, Z, Z, 4, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                        Z, Z, Z, Z, 0, 12, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m256i g2 = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, 8, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                        Z, Z, Z, Z, Z, Z, Z, 4, Z, Z, Z, Z, Z, Z, Z, Z);
    __m256i diff = _mm256_setzero_si256();
    for (size_t i = 0;; i += 8) {
        if (i + 8 > n)
            i = n - 8;  // the last part again with the cells before it, as above
        const uint8_t* c = b + i * kCell;
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 32));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 64));
        diff = _mm256_or_si256(diff, _mm256_and_si256(_mm256_xor_si256(v0, p0), m0));
        diff = _mm256_or_si256(diff, _mm256_and_si256(_mm256_xor_si256(v1, p1), m1));
        diff = _mm256_or_si256(diff, _mm256_and_si256(_mm256_xor_si256(v2, p2), m2));
        const __m256i g = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, g0), _mm256_shuffle_epi8(v1, g1)),
                                          _mm256_shuffle_epi8(v2, g2));
        const __m128i bytes = _mm_or_si128(_mm256_castsi256_si128(g), _mm256_extracti128_si256(g, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
        // Text in more than one rendition is found out early, most of it in its first cells.
        if (!_mm256_testz_si256(diff, diff))
            return 1;
        if (i + 8 == n)
            return 0;
    }
}

bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool kAvx2 = hasAvx2();
#endif

}  // namespace

void cellsFromBytes(VTCell* out, const uint8_t* p, size_t n, const VTCell& pattern, uint8_t* copy)
{
#ifdef ORVANE_AVX2_PATH
    if (n >= 8 && kAvx2)
        return cellsFromBytesAvx2(reinterpret_cast<uint8_t*>(out), p, n, pattern, copy);
#endif
    cellsFromBytesPortable(reinterpret_cast<uint8_t*>(out), p, n, pattern, copy);
}

bool bytesFromCells(const VTCell* cells, size_t n, uint8_t* out, size_t probe)
{
    if (n == 0)
        return true;
    const auto* b = reinterpret_cast<const uint8_t*>(cells);
    uint32_t w0;
    uint64_t a0;
    std::memcpy(&w0, b, 4);
    std::memcpy(&a0, b + 4, 8);
    // Text in more than one rendition mostly shows it at the probe or in the last cell.
    for (const size_t i : {probe < n ? probe : 0, n - 1}) {
        uint32_t w;
        uint64_t a;
        std::memcpy(&w, b + i * kCell, 4);
        std::memcpy(&a, b + i * kCell + 4, 8);
        if (((w ^ w0) & kRest) != 0 || a != a0)
            return false;
    }
#ifdef ORVANE_AVX2_PATH
    if (n >= 8 && kAvx2)
        return differencesAvx2(b, n, out, w0, a0) == 0;
#endif
    return differencesPortable(b, n, out, w0, a0) == 0;
}

}  // namespace orvane
