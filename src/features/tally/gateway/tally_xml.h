#pragma once

// The text side of every TallyPrime conversation: answer decoding and parsing,
// the collection export envelope, the probes and the small text helpers that
// every request builder and parser shares. Pure functions, no Qt.

#include "features/tally/gateway/tally_company_info.h"
#include "features/tally/gateway/tally_exception.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix {

// A parsed TallyPrime answer. The tree is parsed in place, so the document owns
// the text buffer it points into; it can be moved but not copied.
class TallyDocument {
public:
    // An empty document (no root), so the type can wait in a task's result.
    TallyDocument();
    TallyDocument(TallyDocument &&) noexcept;
    TallyDocument &operator=(TallyDocument &&) noexcept;
    ~TallyDocument();

    // The document node; descendant searches start here.
    pugi::xml_node document() const;
    // The root element.
    pugi::xml_node root() const;
    // The size of the parsed text, in bytes.
    std::size_t textBytes() const;

private:
    struct Holder;
    explicit TallyDocument(std::unique_ptr<Holder> holder);
    friend TallyDocument parseTallyDocument(std::string text);
    std::unique_ptr<Holder> d;
};

namespace tally_xml {

struct CollectionOptions {
    std::optional<std::string> company; // SVCURRENTCOMPANY, escaped
    std::optional<std::string> from; // YYYY-MM-DD
    std::optional<std::string> to; // YYYY-MM-DD
    std::optional<std::int64_t> alteredAfter; // adds the KivChanged filter
};

// The one-line export request of a TDL collection. `collection` is both the
// request ID and the collection's NAME; fetch names, collection and type are
// fixed texts of the program and are not escaped.
std::string collectionRequest(const std::vector<std::string> &fetch, std::string_view collection, std::string_view type,
                              const CollectionOptions &options = {});

std::string companiesRequest();
std::string versionRequest();

std::vector<TallyCompanyInfo> parseCompanies(const TallyDocument &document);
std::optional<std::string> parseVersion(const TallyDocument &document);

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

// Drops forbidden control-character references and byte-order marks, parses,
// and raises TallyPrime's own error reports as TallyException.
TallyDocument parseTally(std::string text);

// parseTally(decodeTally(bytes)), in the answer's own buffer and with fewer
// passes over it: the way to read a large export.
TallyDocument parseTallyAnswer(std::string bytes);

// Text for an element or attribute of a request: &, <, > and " escaped, the C0
// control characters other than tab, line feed and carriage return dropped.
std::string esc(std::string_view s);
std::string tallyDate(std::string_view isoDate);
std::optional<std::string> isoFromTally(std::string_view s);

// Helpers shared by the module's request builders and parsers.
namespace detail {

// parseTallyAnswer, scrubbing after every `stretch` bytes of decoded text (at
// least 32): lets tests and fuzzers cross many stretch boundaries in small
// answers.
TallyDocument parseTallyAnswerInStretches(std::string bytes, std::size_t stretch);

// Unicode whitespace trimmed from both ends, as the parsers compare texts.
std::string_view trim(std::string_view s);

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is malformed
// (or cut off).
std::size_t utf8SequenceAt(std::string_view s, std::size_t i);
// Whether "&#" digits ";" is a reference that parseTally removes before parsing.
bool forbiddenReference(std::string_view digits);

// All text and CDATA below `node`, joined, untrimmed.
std::string innerText(pugi::xml_node node);

// The trimmed inner text of the first direct child element called `name`; ""
// when there is none.
std::string text(pugi::xml_node element, const char *name);

// The NAME attribute, trimmed, when present and not empty; else the NAME child.
std::string name(pugi::xml_node element);

// The first element called `name` below `node`, in document order.
pugi::xml_node firstDescendant(pugi::xml_node node, const char *name);

// Calls fn(element) for every element called `name` below `node`, in document
// order, without recursion (answers can nest deeply).
template <typename Fn>
void forEachDescendant(pugi::xml_node node, const char *name, Fn &&fn)
{
    pugi::xml_node current = node.first_child();
    while (current) {
        if (current.type() == pugi::node_element && std::strcmp(current.name(), name) == 0)
            fn(current);
        if (pugi::xml_node child = current.first_child()) {
            current = child;
            continue;
        }
        while (current && current != node && !current.next_sibling())
            current = current.parent();
        if (!current || current == node)
            break;
        current = current.next_sibling();
    }
}

} // namespace detail
} // namespace tally_xml

// Declared here so TallyDocument can befriend it; use tally_xml::parseTally.
TallyDocument parseTallyDocument(std::string text);

} // namespace veltrix
