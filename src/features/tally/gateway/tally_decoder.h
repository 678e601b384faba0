#pragma once

// Raw TallyPrime answer bytes to text: UTF-16LE or UTF-8, in one piece or as
// they arrive, and straight on to a parsed document for a large export.

#include "features/tally/gateway/tally_document.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrix::tally_xml {

// A whole answer decoded but not yet parsed, with how far its text was
// already checked while it arrived. It holds nothing of the decoder, so it may
// be parsed on another thread than the one that decoded it.
struct DecodedAnswer {
    std::string text;
    bool scanned = false; // clean and mayReport below are known
    std::size_t clean = 0;
    bool mayReport = false;
};

// What TallyDecoder::finishDocument parses: the document of a decoded answer.
// Throws as parseTally does.
TallyDocument parseDecoded(DecodedAnswer answer);

// Raw answer bytes to UTF-8: UTF-16LE with or without a byte-order mark, else
// UTF-8 with malformed sequences replaced by U+FFFD.
std::string decodeTally(std::string_view bytes);
// The same, converting in the answer's own buffer when it can (nearly always):
// no second copy of a large answer is made.
std::string decodeTally(std::string &&bytes);

// decodeTally for an answer that arrives in pieces: the text it finishes with
// is the one decodeTally gives for all the bytes at once, but the raw answer is
// never held whole (a UTF-16 answer is twice the size of its text).
class TallyDecoder {
public:
    // The answer's size when known, to size the text once.
    void expect(std::size_t answerBytes);
    void feed(std::string_view piece);
    std::size_t bytesFed() const { return m_fed; }
    std::string finish();
    // parseTally(finish()), with the checks that parseTally makes over the
    // whole text already made on each piece as it was decoded, while it was
    // still in the cache: the large answers are read once less from memory.
    TallyDocument finishDocument();
    // The answer for parseDecoded, to be parsed later or elsewhere.
    DecodedAnswer finishDecoded();

    // For a reader that parses the text as it arrives: nothing is checked or
    // reserved here, and decoded() is the text decoded so far and not yet
    // taken, which the reader takes from the front. Call before the first feed.
    void streamText() { m_streaming = true; }
    std::string &decoded() { return m_text; }
    // Decided on the first four bytes: the text is the answer's bytes as they
    // came, not yet checked.
    bool isUtf8() const { return m_mode == Mode::Utf8; }

private:
    enum class Mode { Undecided, Utf16, Utf8 };
    void decide(bool atEnd);
    void convert(std::string_view units);
    void makeRoom(std::size_t more);
    void scanDecoded();

    Mode m_mode = Mode::Undecided;
    std::string m_head; // the first bytes, until they tell the encoding
    std::string m_pending; // UTF-16 bytes held back: an odd byte, a high surrogate
    std::string m_text;
    std::size_t m_expected = 0;
    std::size_t m_fed = 0;
    // The text before m_clean holds nothing that parsing would remove; m_mayReport
    // tells whether it may hold an error report. The scan stops for good at the
    // first thing to remove: parsing then goes on from there.
    std::size_t m_clean = 0;
    bool m_mayReport = false;
    bool m_scanStopped = false;
    bool m_streaming = false;
};

// parseTally(decodeTally(bytes)), in the answer's own buffer and with fewer
// passes over it: the way to read a large export.
TallyDocument parseTallyAnswer(std::string bytes);

namespace detail {

// parseTallyAnswer, scrubbing after every `stretch` bytes of decoded text (at
// least 32): lets tests and fuzzers cross many stretch boundaries in small
// answers.
TallyDocument parseTallyAnswerInStretches(std::string bytes, std::size_t stretch);

} // namespace detail
} // namespace veltrix::tally_xml
