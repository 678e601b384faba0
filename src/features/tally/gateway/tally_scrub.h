#pragma once

// The byte scrubber: what parseTally removes from an answer's text before
// parsing it (control-character references that XML 1.0 forbids, byte-order
// marks), and the one scan that tells whether the text may hold an error report.

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrix::tally_xml::detail {

// Whether "&#" digits ";" is a reference that parseTally removes before parsing.
bool forbiddenReference(std::string_view digits);

// Removes forbidden control-character references and U+FEFF in place, and
// tells whether the result may hold an element named LINEERROR or ERRORMSG
// (answers are large and rarely do: one scan is far cheaper than walking the
// whole tree twice). Eight bytes at a time; the stretches between removals move
// as whole blocks, and not at all until something has been removed. Works in
// steps, so that decoding can hand over each stretch while it is in the cache.
class Scrubber {
public:
    explicit Scrubber(char *data, std::size_t start = 0, bool mayReport = false)
        : m_data(data), m_out(start), m_cursor(start), m_mayReport(mayReport)
    {
    }

    // Scrubs from the cursor up to `limit`, reading ahead at most up to `end`:
    // the bytes before `end` are final, and `end` is the text's end or at least
    // 16 bytes past `limit` (the longest look-ahead). With `untilRemoval` it
    // only reads: it stops in front of the first thing it would remove and
    // says so by returning false.
    bool run(std::size_t limit, std::size_t end, bool untilRemoval = false);

    std::size_t out() const { return m_out; }
    std::size_t cursor() const { return m_cursor; }
    bool mayReport() const { return m_mayReport; }

private:
    char *m_data;
    std::size_t m_out; // the scrubbed text ends here
    std::size_t m_cursor; // the text is not yet scrubbed from here on
    bool m_mayReport;
};

// Scrubs the whole text; tells whether it may hold an error report.
bool scrubInPlace(std::string &text);

} // namespace veltrix::tally_xml::detail
