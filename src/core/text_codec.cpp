/*
 * Finds and replaces malformed UTF-8, and converts UTF-16LE to UTF-8. For UTF-8, a scan stops at
 * the first bad sequence, a second function says how many bytes it spans, and the lenient decoder
 * alternates the two, copying the good stretches between. For UTF-16LE, one reader template drives
 * two sinks, a counter and a writer, so the length measured first and the bytes written afterwards
 * come from the same walk.
 */
#include "core/text_codec.h"

#include "core/byte_scan.h"

namespace veltrix::codec {

using byte_scan::asciiBlocks;
using byte_scan::everyByte;
using byte_scan::wordAt;

// Needs i < s.size(). A continuation byte past the end fails the same test as a wrong one, so a
// cut-off sequence also gives 0.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t n = s.size();
    auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    if (b0 < 0x80)
        return 1;
    // C0 and C1 are left out: they could only encode values below 0x80, which one byte already
    // holds.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2))
            return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b0 == 0xE0 && b1 < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && b1 >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        // Overlong: F0 8F BF BF would be U+FFFF, which fits in three bytes.
        if (b0 == 0xF0 && b1 < 0x90)
            return 0;
        // F4 8F BF BF is U+10FFFF, the last code point, so a second byte from 90 on goes past it.
        if (b0 == 0xF4 && b1 >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

// The length must be what utf8SequenceLength gave, and not 0, which would fall into the four-byte
// case. E2 82 AC with length 3 gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t utf8At(std::string_view s, std::size_t i, std::size_t length)
{
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (length) {
    case 1:
        return b(0);
    case 2:
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
        return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

std::size_t malformedLength(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    const auto byteAt = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    // These second-byte limits mirror the checks in utf8SequenceLength, so the two must change
    // together. E2 82 41 gives 2, while E0 80 gives 1 because 80 is below A0.
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    }
    // A byte that cannot lead a sequence leaves need at 0 and counts alone, so decodeUtf8Lenient
    // moves forward after each replacement.
    std::size_t length = 1;
    for (std::size_t k = 0; k < need; ++k) {
        const unsigned char b = byteAt(i + length);
        if (k == 0 ? (b < low || b > high) : (b & 0xC0) != 0x80)
            break;
        ++length;
    }
    return length;
}

std::size_t firstMalformed(std::string_view s, std::size_t from)
{
    const std::size_t n = s.size();
    for (std::size_t i = from; i < n;) {
        // Eight ASCII bytes at a time: the bulk of every text.
        if (i + 8 <= n && (wordAt(s.data() + i) & everyByte(0x80)) == 0) {
            i += 8;
            continue;
        }
        const std::size_t length = utf8SequenceLength(s, i);
        if (length == 0)
            return i;
        i += length;
    }
    return std::string_view::npos;
}

std::string decodeUtf8Lenient(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t kept = 0; // bytes[kept, bad) are well-formed and not yet copied
    // For 61 FF 62, bad is 1: "a" is copied, FF becomes U+FFFD, kept becomes 2, and the "b" is
    // appended after the loop.
    for (std::size_t bad = firstMalformed(bytes); bad != std::string_view::npos; bad = firstMalformed(bytes, kept)) {
        out.append(bytes.substr(kept, bad - kept));
        appendUtf8(out, 0xFFFD);
        kept = bad + malformedLength(bytes, bad);
    }
    out.append(bytes.substr(kept));
    return out;
}

std::size_t utf16leStart(std::string_view bytes)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t n = bytes.size();
    if (n >= 2 && b(0) == 0xFF && b(1) == 0xFE)
        return 2;
    // Without a mark, two units with a zero high byte decide it: 41 00 42 00 starts at 0.
    if (n >= 4 && b(1) == 0 && b(3) == 0 && b(0) != 0)
        return 0;
    return std::string_view::npos;
}

namespace {

// Reads UTF-16LE from bytes[start] on: the leading ASCII units of each stretch
// through sink.ascii(in, units), which converts as many as it can at once and
// says how many, every other character through sink.put(cp).
template <typename Sink>
void readUtf16le(std::string_view bytes, std::size_t start, Sink &sink)
{
    const std::size_t n = bytes.size();
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t i = start; i + 1 < n;) {
        // The division rounds down, so a trailing odd byte is not offered. A result of 0 only
        // means that the next character goes through put, ASCII or not.
        if (const std::size_t ascii = sink.ascii(bytes.data() + i, (n - i) / 2)) {
            i += 2 * ascii;
            continue;
        }
        const Utf16Char c = utf16leAt(b, i, n);
        sink.put(c.cp);
        i += c.bytes;
    }
}

} // namespace

std::size_t utf8LengthOfUtf16le(std::string_view bytes, std::size_t start)
{
    struct Counter {
        std::size_t length = 0;
        std::size_t ascii(const char *in, std::size_t units)
        {
            // Whole blocks at once while they are all ASCII (the bulk of every answer).
            const std::size_t done = asciiBlocks(in, units, nullptr);
            // One ASCII unit becomes one UTF-8 byte, so units add straight to the length.
            length += done;
            return done;
        }
        void put(char32_t cp) { length += utf8Length(cp); }
    } counter;
    readUtf16le(bytes, start, counter);
    return counter.length;
}

// The buffer must hold utf8LengthOfUtf16le bytes for the same bytes and start; no terminator is
// written.
void writeUtf16leAsUtf8(std::string_view bytes, std::size_t start, char *out)
{
    struct Writer {
        char *out;
        std::size_t ascii(const char *in, std::size_t units)
        {
            const std::size_t done = asciiBlocks(in, units, out);
            out += done;
            return done;
        }
        void put(char32_t cp) { out = writeUtf8(cp, out); }
    } writer{out};
    readUtf16le(bytes, start, writer);
}

std::string utf16leToUtf8(std::string_view bytes, std::size_t start)
{
    // Sized exactly first: growing a string of hundreds of megabytes would copy
    // it and leave it with up to twice the room it needs.
    std::string out(utf8LengthOfUtf16le(bytes, start), '\0');
    writeUtf16leAsUtf8(bytes, start, out.data());
    return out;
}

} // namespace veltrix::codec
