#include "features/tally/gateway/tally_decoder.h"

#include "features/tally/gateway/tally_parse_memory.h"
#include "features/tally/gateway/tally_scrub.h"
#include "features/tally/gateway/tally_xml_internal.h"

#include "core/byte_scan.h"
#include "core/text_codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace veltrix::tally_xml {

namespace {

// UTF-16LE from bytes[start] on to UTF-8 at the front of the same buffer, for as
// long as the output stays behind the input: it does as long as the characters
// that grow (two bytes to three) are outnumbered by those that shrink (ASCII).
// Calls progress(out) after every `stretch` bytes of output. Returns the input
// position where it stopped: the end, or the character that would have overtaken.
template <typename Progress>
std::size_t utf16InPlace(std::string &bytes, std::size_t start, std::size_t &out, std::size_t stretch, Progress &&progress)
{
    char *data = bytes.data();
    const std::size_t n = bytes.size();
    const auto *b = reinterpret_cast<const unsigned char *>(data);
    out = 0;
    std::size_t i = start;
    std::size_t nextProgress = stretch;
    while (i + 1 < n) {
        if (out >= nextProgress) {
            progress(out);
            nextProgress = out + stretch;
        }
        if (const std::size_t ascii = byte_scan::asciiBlocks(data + i, std::min((n - i) / 2, nextProgress - out), data + out)) {
            out += ascii;
            i += 2 * ascii;
            continue;
        }
        const codec::Utf16Char c = codec::utf16leAt(b, i, n);
        if (c.cp < 0x80) {
            data[out++] = static_cast<char>(c.cp);
        } else {
            char encoded[4];
            const auto length = static_cast<std::size_t>(codec::writeUtf8(c.cp, encoded) - encoded);
            if (out + length > i + c.bytes)
                return i;
            std::memcpy(data + out, encoded, length);
            out += length;
        }
        i += c.bytes;
    }
    return n;
}

} // namespace

std::string decodeTally(std::string_view bytes)
{
    if (const std::size_t start = codec::utf16leStart(bytes); start != std::string_view::npos)
        return codec::utf16leToUtf8(bytes, start);
    return codec::decodeUtf8Lenient(bytes);
}

std::string decodeTally(std::string &&bytes)
{
    const std::size_t start = codec::utf16leStart(bytes);
    if (start == std::string_view::npos) {
        // UTF-8: kept as it is when well-formed.
        if (codec::firstMalformed(bytes) != std::string_view::npos)
            return codec::decodeUtf8Lenient(bytes);
        return std::move(bytes);
    }
    std::size_t out = 0;
    const std::size_t stop = utf16InPlace(bytes, start, out, bytes.size(), [](std::size_t) {});
    if (stop + 1 < bytes.size()) {
        // The rest goes on in a new buffer.
        std::string tail = codec::utf16leToUtf8(bytes, stop);
        std::string text;
        text.reserve(out + tail.size());
        text.append(bytes.data(), out).append(tail);
        return text;
    }
    bytes.resize(out);
    return std::move(bytes);
}

void TallyDecoder::expect(std::size_t answerBytes)
{
    m_expected = answerBytes;
}

void TallyDecoder::feed(std::string_view piece)
{
    m_fed += piece.size();
    if (m_mode == Mode::Undecided) {
        // Four bytes tell the encoding; the head is tiny, so copying it is free.
        const std::size_t take = std::min(piece.size(), std::size_t{4} - m_head.size());
        m_head.append(piece.substr(0, take));
        piece.remove_prefix(take);
        if (m_head.size() < 4)
            return;
        decide(false);
    }
    if (m_mode == Mode::Utf8) {
        m_text.append(piece);
        return;
    }
    // Complete the held-back unit (and a surrogate's partner) from this piece
    // first: its text comes before the piece's.
    while (!m_pending.empty() && !piece.empty()) {
        const std::size_t take = std::min(piece.size(), m_pending.size() % 2 ? std::size_t{1} : std::size_t{2});
        m_pending.append(piece.substr(0, take));
        piece.remove_prefix(take);
        const std::string held = std::exchange(m_pending, std::string());
        convert(held);
    }
    if (!piece.empty())
        convert(piece);
}

// Converts whole units, holding back a trailing odd byte and a trailing high
// surrogate, whose partner may come with the next piece.
void TallyDecoder::convert(std::string_view bytes)
{
    std::size_t whole = bytes.size() & ~std::size_t{1};
    if (whole >= 2) {
        const auto last = static_cast<char16_t>(static_cast<unsigned char>(bytes[whole - 2])
                                                | (static_cast<unsigned char>(bytes[whole - 1]) << 8));
        if (last >= 0xD800 && last <= 0xDBFF)
            whole -= 2;
    }
    if (whole > 0) {
        const std::string_view units = bytes.substr(0, whole);
        const std::size_t length = codec::utf8LengthOfUtf16le(units, 0);
        if (!m_streaming)
            makeRoom(length);
        const std::size_t at = m_text.size();
        m_text.resize(at + length);
        codec::writeUtf16leAsUtf8(units, 0, m_text.data() + at);
        if (!m_streaming)
            scanDecoded();
    }
    m_pending.append(bytes.substr(whole));
}

void TallyDecoder::scanDecoded()
{
    // The scan reads up to 16 bytes ahead of where it stops.
    if (m_scanStopped || m_text.size() < m_clean + 32)
        return;
    detail::Scrubber scan(m_text.data(), m_clean, m_mayReport);
    m_scanStopped = !scan.run(m_text.size() - 16, m_text.size(), true);
    m_clean = scan.cursor();
    m_mayReport = scan.mayReport();
}

TallyDocument TallyDecoder::finishDocument()
{
    return parseDecoded(finishDecoded());
}

DecodedAnswer TallyDecoder::finishDecoded()
{
    DecodedAnswer answer;
    answer.scanned = m_mode == Mode::Utf16;
    answer.clean = m_clean;
    answer.mayReport = m_mayReport;
    answer.text = finish();
    return answer;
}

TallyDocument parseDecoded(DecodedAnswer answer)
{
    if (!answer.scanned)
        return parseTally(std::move(answer.text));
    std::string &text = answer.text;
    detail::Scrubber scrubber(text.data(), answer.clean, answer.mayReport);
    scrubber.run(text.size(), text.size());
    text.resize(scrubber.out());
    return detail::parseScrubbed(std::move(text), scrubber.mayReport());
}

// The first guess at the text's size, half the answer's and a little, fits an
// answer in ASCII. A text that outgrows it moves once into a buffer sized from the text
// made per byte so far, instead of doubling a buffer of hundreds of megabytes
// (and holding both while it copies).
void TallyDecoder::makeRoom(std::size_t more)
{
    const std::size_t needed = m_text.size() + more;
    if (needed <= m_text.capacity())
        return;
    std::size_t room = needed + needed / 2; // the answer's length is not known
    if (m_expected > m_fed && m_fed > 0) {
        const double perByte = static_cast<double>(needed) / static_cast<double>(m_fed);
        room = needed + static_cast<std::size_t>(perByte * static_cast<double>(m_expected - m_fed));
        room += room / 16 + 64;
    }
    std::string grown;
    grown.reserve(room);
    grown.append(m_text);
    m_text = std::move(grown);
}

void TallyDecoder::decide(bool atEnd)
{
    const std::string head = std::exchange(m_head, std::string());
    std::string_view rest = head;
    const std::size_t start = codec::utf16leStart(head);
    m_mode = start == std::string_view::npos ? Mode::Utf8 : Mode::Utf16;
    if (m_mode == Mode::Utf16)
        rest.remove_prefix(start);
    // Nearly all of an answer is ASCII: a UTF-16 one gives half its size in text.
    // A little room beyond that keeps an answer with a few rupee signs or
    // dashes from moving its whole text near the end; room never written to
    // costs no memory.
    if (!m_streaming)
        m_text = takeTextBuffer(m_mode == Mode::Utf16 ? m_expected / 2 + m_expected / 64 + 64 : m_expected + 16);
    if (m_mode == Mode::Utf8) {
        m_text.append(rest);
    } else if (!atEnd) {
        convert(rest);
    } else {
        m_pending.append(rest);
    }
}

std::string TallyDecoder::finish()
{
    if (m_mode == Mode::Undecided)
        decide(true);
    if (m_mode == Mode::Utf8) {
        // Nearly always valid already: then the text is kept, not copied. Its
        // first bytes did not look like UTF-16, so it is read as UTF-8 here too.
        return decodeTally(std::exchange(m_text, std::string()));
    }
    if (!m_pending.empty()) // a lone high surrogate at the end, or an odd byte
        m_text += codec::utf16leToUtf8(std::exchange(m_pending, std::string()), 0);
    return std::exchange(m_text, std::string());
}

TallyDocument parseTallyAnswer(std::string bytes)
{
    return detail::parseTallyAnswerInStretches(std::move(bytes), 64 * 1024);
}

TallyDocument detail::parseTallyAnswerInStretches(std::string bytes, std::size_t stretch)
{
    stretch = std::max<std::size_t>(stretch, 32);
    const std::size_t start = codec::utf16leStart(bytes);
    if (start == std::string_view::npos)
        return parseTally(decodeTally(std::move(bytes)));

    // Each stretch is scrubbed right after it is decoded, while it is still in
    // the cache: one pass over a large answer instead of two.
    std::size_t out = 0;
    detail::Scrubber scrubber(bytes.data());
    const std::size_t stop = utf16InPlace(bytes, start, out, stretch,
                                          [&](std::size_t decoded) { scrubber.run(decoded - 16, decoded); });
    if (stop + 1 < bytes.size()) {
        // The rest goes on in a new buffer, after the part already scrubbed.
        std::string text;
        const std::string tail = codec::utf16leToUtf8(bytes, stop);
        text.reserve(out + tail.size());
        text.append(bytes.data(), scrubber.out());
        text.append(bytes.data() + scrubber.cursor(), out - scrubber.cursor());
        text.append(tail);
        detail::Scrubber rest(text.data(), scrubber.out(), scrubber.mayReport());
        rest.run(text.size(), text.size());
        text.resize(rest.out());
        return detail::parseScrubbed(std::move(text), rest.mayReport());
    }
    scrubber.run(out, out);
    bytes.resize(scrubber.out());
    return detail::parseScrubbed(std::move(bytes), scrubber.mayReport());
}

} // namespace veltrix::tally_xml
