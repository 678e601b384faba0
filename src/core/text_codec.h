#pragma once

// UTF-8 and UTF-16LE, read and written by hand: TallyPrime answers in either,
// the answers run to hundreds of megabytes, and the connector's text work has
// no Qt below it. Malformed input is never an error here: each malformed
// sequence or lone surrogate reads as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrix::codec {

// Writes the code point `cp` (a Unicode scalar value) as UTF-8 at `out` and
// returns the end of what it wrote: one to four bytes. Inline, because the
// decoders call it for every character that is not ASCII.
inline char *writeUtf8(char32_t cp, char *out)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
        return out;
    }
    if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    return out;
}

inline void appendUtf8(std::string &out, char32_t cp)
{
    char bytes[4];
    out.append(bytes, writeUtf8(cp, bytes));
}

// How many bytes writeUtf8 writes for `cp`.
constexpr std::size_t utf8Length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when it is malformed or cut off.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i);

// The code point of the well-formed sequence of `length` bytes at s[i].
char32_t utf8At(std::string_view s, std::size_t i, std::size_t length);

// How many bytes one U+FFFD replaces at a malformed s[i]: the longest start of
// a well-formed sequence found there, at least one byte (the maximal subpart,
// as browsers and most decoders count it).
std::size_t malformedLength(std::string_view s, std::size_t i);

// Where the first malformed sequence at or after `from` starts; npos when the
// rest is well-formed.
std::size_t firstMalformed(std::string_view s, std::size_t from = 0);

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD.
std::string decodeUtf8Lenient(std::string_view bytes);

struct Utf16Char {
    char32_t cp;
    std::size_t bytes; // 2, or 4 for a surrogate pair
};

// The character whose UTF-16LE code unit starts at b[i], where i + 1 < n: a
// surrogate pair as one character, a lone surrogate as U+FFFD. Inline for the
// same reason as writeUtf8.
inline Utf16Char utf16leAt(const unsigned char *b, std::size_t i, std::size_t n)
{
    const auto unitAt = [b](std::size_t k) { return static_cast<char32_t>(b[k] | (b[k + 1] << 8)); };
    const char32_t unit = unitAt(i);
    if (unit < 0xD800 || unit > 0xDFFF)
        return {unit, 2};
    if (unit <= 0xDBFF && i + 3 < n) {
        const char32_t low = unitAt(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF)
            return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 4};
    }
    return {0xFFFD, 2}; // a lone surrogate has no UTF-8 form
}

// Where the UTF-16LE text of `bytes` starts: after a byte-order mark, or at
// once when they start with two ASCII characters without one; npos when they
// are not UTF-16LE (then they are read as UTF-8).
std::size_t utf16leStart(std::string_view bytes);

// UTF-16LE bytes from `start` on as UTF-8 (a trailing odd byte dropped), in
// one piece or as its length and then its bytes.
std::string utf16leToUtf8(std::string_view bytes, std::size_t start = 0);
std::size_t utf8LengthOfUtf16le(std::string_view bytes, std::size_t start);
void writeUtf16leAsUtf8(std::string_view bytes, std::size_t start, char *out);

} // namespace veltrix::codec
