#pragma once

// Block-wise scans over text bytes: decoding and scrubbing a large TallyPrime
// export spend most of their time looking at plain ASCII, so they look at
// sixteen bytes at a time where the processor has SSE2 (every x86-64), and fall
// back to the word-at-a-time scans everywhere else.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELTRIX_BYTE_SCAN_SSE2 1
#endif

namespace veltrix::byte_scan {

static_assert(std::endian::native == std::endian::little, "the byte scans read eight bytes as one word");

inline constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;

// 0x80 in every byte of x that is zero, 0 in the others.
inline std::uint64_t zeroBytes(std::uint64_t x)
{
    return ~(((x & kLowBits) + kLowBits) | x | kLowBits);
}

constexpr std::uint64_t everyByte(unsigned char c)
{
    return 0x0101010101010101ull * c;
}

inline std::uint64_t wordAt(const char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Converts the leading all-ASCII blocks of sixteen UTF-16LE code units at `in`
// (at most `units` of them) to sixteen bytes each at `out`, and returns how
// many units it converted; a null `out` only counts them. Each block is read
// before it is written, so `out` may lie anywhere up to `in` in the same buffer.
inline std::size_t asciiBlocks(const char *in, std::size_t units, char *out)
{
    std::size_t done = 0;
#ifdef VELTRIX_BYTE_SCAN_SSE2
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (done + 16 <= units) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * done));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * done + 16));
        const __m128i nonAscii = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, zero)) != 0xFFFF)
            break;
        if (out)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done), _mm_packus_epi16(a, b));
        done += 16;
    }
#else
    while (done + 4 <= units) {
        const std::uint64_t word = wordAt(in + 2 * done);
        if ((word & 0xFF80FF80FF80FF80ull) != 0)
            break;
        if (out) {
            out[done] = static_cast<char>(word);
            out[done + 1] = static_cast<char>(word >> 16);
            out[done + 2] = static_cast<char>(word >> 32);
            out[done + 3] = static_cast<char>(word >> 48);
        }
        done += 4;
    }
#endif
    return done;
}

#ifdef VELTRIX_BYTE_SCAN_SSE2
// One bit for each of the sixteen bytes of `block` that equals c.
inline unsigned bytesEqual(__m128i block, char c)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

inline __m128i blockAt(const char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

} // namespace veltrix::byte_scan
