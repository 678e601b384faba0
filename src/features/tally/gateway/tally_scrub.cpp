/*
 * Compacts a text buffer in place while looking for signs of an error report in the same pass. The
 * scan finds the next byte that could start a removal, in 16-byte blocks where SSE2 is built in,
 * then 8-byte words, then single bytes. The stretch before that byte is shifted down to the write
 * position, and the byte itself is then either skipped with its sequence or kept. Read and write
 * positions and the report flag persist between calls, so a long text can be scrubbed in steps.
 */
#include "features/tally/gateway/tally_scrub.h"

#include "core/byte_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace veltrix::tally_xml::detail {

namespace {

using byte_scan::everyByte;
using byte_scan::wordAt;
using byte_scan::zeroBytes;

bool isRemovalStart(char c)
{
    // EF also begins other UTF-8 characters, so a match is only a candidate until the bytes after
    // it are checked.
    return c == '&' || c == '\xEF';
}

// Whether the element start at text[at] ('<') is, or after scrubbing may
// become, the start of an element named LINEERROR or ERRORMSG. Scrubbing can
// only join the name's pieces where a reference or a byte-order mark starts.
bool mayStartReport(std::string_view text, std::size_t at)
{
    for (const std::string_view name : {std::string_view("LINEERROR"), std::string_view("ERRORMSG")}) {
        std::size_t k = 0;
        while (k < name.size() && at + 1 + k < text.size() && text[at + 1 + k] == name[k])
            ++k;
        // "<LINE&#4;ERROR" stops at '&' after four letters and counts; "<LINEAGE" stops at 'A' and
        // does not. A longer name such as "<LINEERRORS" counts too, since nothing after the full
        // name is checked.
        if (k == name.size() || (at + 1 + k < text.size() && isRemovalStart(text[at + 1 + k])))
            return true;
    }
    return false;
}

} // namespace

bool forbiddenReference(std::string_view digits)
{
    // &#0; to &#8;, &#11;, &#12;, &#14; to &#31; written without leading zeros.
    if (digits.size() == 1)
        return digits[0] >= '0' && digits[0] <= '8';
    if (digits.size() != 2)
        return false;
    // 10 and 13 are left out because line feed and carriage return are legal in XML.
    if (digits[0] == '1')
        return digits[1] == '1' || digits[1] == '2' || (digits[1] >= '4' && digits[1] <= '9');
    if (digits[0] == '2')
        return digits[1] >= '0' && digits[1] <= '9';
    if (digits[0] == '3')
        return digits[1] == '0' || digits[1] == '1';
    return false;
}

bool Scrubber::run(std::size_t limit, std::size_t end, bool untilRemoval)
{
    // The view runs to `end`, not `limit`, so a sequence that straddles `limit` is seen whole.
    const std::string_view text(m_data, end);
    std::size_t out = m_out;
    std::size_t i = m_cursor;
    while (i < limit) {
        std::size_t special = i;
        bool found = false;
#ifdef VELTRIX_BYTE_SCAN_SSE2
        // The second bound is 17 because `next` is loaded one byte further on. With 16 bytes left
        // in all, the word loop takes eight and the byte loop the rest.
        for (; special + 16 <= limit && special + 17 <= end; special += 16) {
            using byte_scan::blockAt;
            using byte_scan::bytesEqual;
            const __m128i here = blockAt(m_data + special);
            if (!m_mayReport) {
                if (unsigned starts = bytesEqual(here, '<')) {
                    const __m128i next = blockAt(m_data + special + 1);
                    starts &= bytesEqual(next, 'L') | bytesEqual(next, 'E') | bytesEqual(next, '&')
                              | bytesEqual(next, '\xEF');
                    // Clears the lowest set bit each round, so candidates are tried in text order
                    // until one sets the flag.
                    for (; starts && !m_mayReport; starts &= starts - 1)
                        m_mayReport = mayStartReport(text, special + static_cast<std::size_t>(std::countr_zero(starts)));
                }
            }
            if (const unsigned hits = bytesEqual(here, '&') | bytesEqual(here, '\xEF')) {
                special += static_cast<std::size_t>(std::countr_zero(hits));
                found = true;
                break;
            }
        }
#endif
        for (; !found && special + 8 <= limit && special + 9 <= end; special += 8) {
            const std::uint64_t here = wordAt(m_data + special);
            if (!m_mayReport) {
                const std::uint64_t next = wordAt(m_data + special + 1);
                std::uint64_t starts = zeroBytes(here ^ everyByte('<'))
                                       & (zeroBytes(next ^ everyByte('L')) | zeroBytes(next ^ everyByte('E'))
                                          | zeroBytes(next ^ everyByte('&')) | zeroBytes(next ^ everyByte(0xEF)));
                // Dividing the bit position by 8 gives the byte: bits 16 to 23 all mean byte 2.
                for (; starts && !m_mayReport; starts &= starts - 1)
                    m_mayReport = mayStartReport(text, special + static_cast<std::size_t>(std::countr_zero(starts) / 8));
            }
            if (const std::uint64_t hits = zeroBytes(here ^ everyByte('&')) | zeroBytes(here ^ everyByte(0xEF))) {
                special += static_cast<std::size_t>(std::countr_zero(hits) / 8);
                found = true;
                break;
            }
        }
        if (!found) {
            for (; special < limit && !isRemovalStart(text[special]); ++special) {
                if (!m_mayReport && text[special] == '<')
                    m_mayReport = mayStartReport(text, special);
            }
        }
        // Only bytes before `special` move, to places before it: the text from
        // `special` on is still as received.
        if (out != i)
            std::memmove(m_data + out, m_data + i, special - i);
        out += special - i;
        i = special;
        if (i >= limit)
            break;
        const std::size_t n = end;
        const char c = text[i];
        if (c == '&' && i + 3 < n && text[i + 1] == '#') {
            std::size_t j = i + 2;
            // Reads three digits at most; a third makes the number too long to be forbidden, so
            // the reference stays.
            while (j < n && j < i + 5 && text[j] >= '0' && text[j] <= '9')
                ++j;
            if (j < n && text[j] == ';' && forbiddenReference(text.substr(i + 2, j - i - 2))) {
                if (untilRemoval)
                    break;
                // This may pass `limit`: "&#11;" at 8 with a limit of 10 leaves the cursor at 13,
                // where the next call resumes.
                i = j + 1;
                continue;
            }
        } else if (c == '\xEF' && i + 2 < n && text[i + 1] == '\xBB' && text[i + 2] == '\xBF') {
            if (untilRemoval)
                break;
            i += 3;
            continue;
        }
        // An ordinary "&amp;" or other EF character keeps its first byte here, and the scan goes
        // on behind it.
        m_data[out++] = c;
        ++i;
    }
    m_out = out;
    m_cursor = i;
    return i >= limit;
}

bool scrubInPlace(std::string &text)
{
    Scrubber scrubber(text.data());
    scrubber.run(text.size(), text.size());
    // Cuts off the stale bytes that compaction leaves behind the write position.
    text.resize(scrubber.out());
    return scrubber.mayReport();
}

} // namespace veltrix::tally_xml::detail
