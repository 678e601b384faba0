/*
 * Turns the bytes Tally sends into a checked XML tree, and builds the XML requests that ask for
 * them. Bytes go through decodeTally in one piece, or through TallyDecoder's expect, feed and
 * finish as they arrive; either way the result is UTF-8. parseTally then strips forbidden
 * character references, parses in place and throws TallyException when the answer is not XML or
 * reports an error. parseCompanies and parseVersion read the tree through the helpers in detail,
 * which flatten and trim element text. Nodes point into the document's own buffer, so they hold
 * only while that TallyDocument lives.
 */
#include "features/tally/tally_xml.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace veltrix {

// Members are destroyed in reverse order, so the tree goes before the text it points into. Holder
// lives on the heap: moving a TallyDocument moves only the pointer, and the buffer keeps its
// address, even for a short text stored inside the std::string object itself.
struct TallyDocument::Holder {
    std::string buffer; // the tree points into it
    pugi::xml_document document;
};

// Holder exists but nothing is parsed yet, so root() gives a null node.
TallyDocument::TallyDocument() : d(std::make_unique<Holder>()) {}
TallyDocument::TallyDocument(std::unique_ptr<Holder> holder) : d(std::move(holder)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Holder to
// delete it. A moved-from document has a null d, so document() and root() must not be called on it
// until another document is moved in.
TallyDocument::TallyDocument(TallyDocument &&) noexcept = default;
TallyDocument &TallyDocument::operator=(TallyDocument &&) noexcept = default;
TallyDocument::~TallyDocument() = default;

pugi::xml_node TallyDocument::document() const { return d->document; }
pugi::xml_node TallyDocument::root() const { return d->document.document_element(); }

namespace {

// Thrown both when the parser fails and when it finds no root element.
const char *const kNotXml = "Tally sent something that is not XML. Check that the port belongs to TallyPrime.";

// Writes cp as UTF-8 at out and returns the position after it.
char *putUtf8(char *out, char32_t cp)
{
    // The caller leaves room for up to four bytes and passes no surrogate, since cp is not checked
    // here. U+20B9 takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x39 give E2 82 B9.
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// memcpy may read from an address that is not aligned, which a pointer cast would not allow. The
// caller makes sure that eight bytes are there.
std::uint64_t load64(const char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Code units below 0x80 at the start of the `units` UTF-16LE units at p: the
// ASCII run that makes up nearly all of an export.
std::size_t asciiUnits(const char *p, std::size_t units)
{
    // A unit is ASCII when none of its bits under the mask 0xFF80 is set. A wide step that meets
    // another unit gives up without counting its block, and the smaller steps after it find the
    // exact place, so the result is the same with or without SSE2.
    std::size_t k = 0;
#ifdef __SSE2__
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (k + 8 <= units) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * k));
        // A lane equals zero only when its unit is below 0x80, and each lane gives two mask bits,
        // so eight ASCII units make 0xFFFF.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF)
            break;
        k += 8;
    }
#endif
    while (k + 4 <= units && (load64(p + 2 * k) & 0xFF80FF80FF80FF80ULL) == 0)
        k += 4;
    while (k < units && p[2 * k + 1] == 0 && static_cast<unsigned char>(p[2 * k]) < 0x80)
        ++k;
    return k;
}

// Copies the leading ASCII run of the `units` UTF-16LE units at p to out, one
// byte each, and returns its length.
std::size_t narrowAscii(const char *p, std::size_t units, char *out)
{
    // out needs room for `units` bytes. Nothing past the returned length is written, as a block is
    // stored only after the whole of it has passed the test.
    std::size_t k = 0;
#ifdef __SSE2__
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (k + 16 <= units) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * k + 16));
        // OR-ing the two halves lets one comparison test sixteen units: a high bit in either half
        // survives in the result.
        const __m128i both = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(both, _mm_setzero_si128())) != 0xFFFF)
            break;
        // Packing saturates to 0..255, but the test above has held each unit below 0x80, so it
        // changes no value.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(a, b));
        k += 16;
    }
#endif
    while (k + 4 <= units) {
        const std::uint64_t word = load64(p + 2 * k);
        if (word & 0xFF80FF80FF80FF80ULL)
            break;
        // In little-endian order the first unit is the lowest 16 bits of the word, so shifts by 16
        // pick the units in text order. utf16le asserts that byte order.
        out[k] = static_cast<char>(word);
        out[k + 1] = static_cast<char>(word >> 16);
        out[k + 2] = static_cast<char>(word >> 32);
        out[k + 3] = static_cast<char>(word >> 48);
        k += 4;
    }
    while (k < units && p[2 * k + 1] == 0 && static_cast<unsigned char>(p[2 * k]) < 0x80) {
        out[k] = p[2 * k];
        ++k;
    }
    return k;
}

// Scans the UTF-8 sequence at s[i]. Returns its length when it is well formed;
// else 0, with `bad` set to the length of its maximal ill-formed subpart (the
// lead byte and the continuation bytes that could still have belonged to it),
// which is replaced by one U+FFFD as Unicode recommends.
std::size_t utf8Scan(std::string_view s, std::size_t i, std::size_t &bad)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = at(i);
    // One byte is the least to skip, so a caller that moves on by `bad` makes progress. The value
    // has a meaning only when the result is 0.
    bad = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need;
    // lo and hi bound the next continuation byte. Only the second byte of a sequence can have a
    // narrower range, set by the lead byte below; the loop widens it again after that byte.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        else if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        else if (b0 == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        // A continuation byte without a lead, C0 or C1, which could start only overlong forms, or
        // F5 and above.
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size() || at(i + k) < lo || at(i + k) > hi) {
            // E2 82 41 fails at k = 2, so bad is 2 and the 41 is read again as a character of its
            // own. ED A0 80 fails at k = 1, so decodeUtf8Lenient replaces each of its three bytes
            // separately.
            bad = k;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

// Decodes the well-formed sequence of length len at s[i].
char32_t utf8At(std::string_view s, std::size_t i, std::size_t len)
{
    // len must come from utf8Scan for the same position, as nothing is checked here. For E2 82 B9
    // the parts 2 << 12, 2 << 6 and 0x39 join to U+20B9.
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Length of the longest well-formed UTF-8 prefix of s.
std::size_t validUtf8Prefix(std::string_view s)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight bytes with no top bit set are eight ASCII characters. The scan below takes one
        // character at a time until this loop can run again, and also covers a tail of fewer than
        // eight bytes.
        while (i + 8 <= n && (load64(s.data() + i) & 0x8080808080808080ULL) == 0)
            i += 8;
        if (i == n)
            break;
        std::size_t bad;
        const std::size_t len = utf8Scan(s, i, bad);
        // i is the start of the ill-formed sequence, not the byte in it that failed, so
        // decodeUtf8Lenient can scan it again for its length.
        if (len == 0)
            return i;
        i += len;
    }
    return n;
}

std::string decodeUtf8Lenient(std::string_view bytes)
{
    std::size_t i = validUtf8Prefix(bytes);
    if (i == bytes.size())
        return std::string(bytes);
    std::string out;
    // A replacement takes three bytes where a single one may have stood, so the result can outgrow
    // the input: "a", 80, "b" becomes "a", EF BF BD, "b". The spare 16 bytes cover a few of these.
    out.reserve(bytes.size() + 16);
    out.append(bytes.substr(0, i));
    while (i < bytes.size()) {
        std::size_t bad;
        const std::size_t len = utf8Scan(bytes, i, bad);
        if (len == 0) {
            out += kReplacement;
            i += bad;
            continue;
        }
        // The scan above has just accepted a sequence at i, so run is at least len and the loop
        // moves on.
        const std::size_t run = validUtf8Prefix(bytes.substr(i));
        out.append(bytes.substr(i, run));
        i += run;
    }
    return out;
}

bool isForbiddenReference(std::string_view digits)
{
    // &#0; to &#8;, &#11;, &#12;, &#14; to &#31; written without leading zeros.
    if (digits.size() == 1)
        return digits[0] >= '0' && digits[0] <= '8';
    if (digits.size() != 2)
        return false;
    // 10 and 13, line feed and carriage return, are let through here, as 9, the tab, is above: XML
    // allows these three.
    if (digits[0] == '1')
        return digits[1] == '1' || digits[1] == '2' || (digits[1] >= '4' && digits[1] <= '9');
    if (digits[0] == '2')
        return digits[1] >= '0' && digits[1] <= '9';
    if (digits[0] == '3')
        return digits[1] == '0' || digits[1] == '1';
    return false;
}

// Length of what stands at text[i] ('&' or the byte 0xEF) when it is to be
// removed: a reference to a forbidden control character, or U+FEFF. Else 0.
std::size_t removableAt(std::string_view text, std::size_t i)
{
    const std::size_t n = text.size();
    if (text[i] == '&') {
        // The shortest reference, &#0;, takes four bytes, hence i + 3. At most three digits are
        // read: a longer number fails at the ';' test and a three-digit one in
        // isForbiddenReference. For &#11; j stops at i + 4 and five bytes are dropped.
        if (i + 3 < n && text[i + 1] == '#') {
            std::size_t j = i + 2;
            while (j < n && j < i + 5 && text[j] >= '0' && text[j] <= '9')
                ++j;
            if (j < n && text[j] == ';' && isForbiddenReference(text.substr(i + 2, j - i - 2)))
                return j + 1 - i;
        }
        return 0;
    }
    // EF starts other characters too, so both following bytes must match: EF BC 81, a fullwidth
    // exclamation mark, stays.
    if (i + 2 < n && text[i + 1] == '\xBB' && text[i + 2] == '\xBF')
        return 3;
    return 0;
}

// Removes forbidden control-character references and U+FEFF in place. Jumps
// between candidates with memchr and moves nothing until the first removal, so
// a clean answer costs two scans.
void scrubInPlace(std::string &text)
{
    char *const data = text.data();
    const std::size_t n = text.size();
    const auto find = [&](char c, std::size_t from) {
        const void *hit = std::memchr(data + from, c, n - from);
        // n stands for no further hit. The smaller of the two candidates is n only when neither is
        // left, which ends the loop after the last run has been moved.
        return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - data) : n;
    };
    std::size_t amp = find('&', 0);
    std::size_t bom = find('\xEF', 0);
    // out never passes i, so writing at out cannot touch text still to be read. In a&#4;b the "a"
    // stays, four bytes are skipped, "b" moves from 5 to 1 and the text is cut to two bytes.
    std::size_t out = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t next = std::min(amp, bom);
        if (out != i)
            std::memmove(data + out, data + i, next - i);
        out += next - i;
        i = next;
        if (i == n)
            break;
        if (const std::size_t drop = removableAt(text, i))
            i += drop;
        else
            data[out++] = data[i++];
        // A candidate is looked up again only once i has passed it, so the search for the other
        // character is not repeated from the same place.
        if (amp < i)
            amp = find('&', i);
        if (bom < i)
            bom = find('\xEF', i);
    }
    text.resize(out);
}

// Whether needle (three bytes or more) occurs in text. Compares its first,
// second and last bytes at sixteen positions at a time and checks the rest only
// where all three match.
bool contains(std::string_view text, std::string_view needle)
{
    const std::size_t m = needle.size();
    if (text.size() < m)
        return false;
    // The number of positions where needle fits. The bound i + 16 <= starts also keeps the
    // furthest load inside text: it ends at i + m + 14, which is at most text.size() - 1.
    const std::size_t starts = text.size() - m + 1;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i second = _mm_set1_epi8(needle[1]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    const auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + k)); };
    for (; i + 16 <= starts; i += 16) {
        const __m128i hits = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(i), first), _mm_cmpeq_epi8(at(i + 1), second)),
                                           _mm_cmpeq_epi8(at(i + m - 1), last));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (mask) {
            const int bit = std::countr_zero(mask);
            // Bytes 0, 1 and m - 1 already match, so only the m - 3 between them are compared; for
            // ERROR these are the two bytes RO.
            if (std::memcmp(text.data() + i + bit + 2, needle.data() + 2, m - 3) == 0)
                return true;
            // Clears the lowest set bit, which is the position just tried.
            mask &= mask - 1;
        }
    }
#endif
    for (; i < starts; ++i) {
        if (text.compare(i, m, needle) == 0)
            return true;
    }
    return false;
}

// The first LINEERROR and the first ERRORMSG below node, in one walk.
void findReports(pugi::xml_node node, pugi::xml_node &lineError, pugi::xml_node &errorMsg)
{
    // Walks in document order without recursion: down to the first child, else to the next
    // sibling, else up until an ancestor has one. Coming back to node ends the walk, so it does
    // not stray into node's own siblings.
    pugi::xml_node current = node.first_child();
    while (current && !(lineError && errorMsg)) {
        if (current.type() == pugi::node_element) {
            const char *name = current.name();
            if (!lineError && name[0] == 'L' && std::strcmp(name, "LINEERROR") == 0)
                lineError = current;
            else if (!errorMsg && name[0] == 'E' && std::strcmp(name, "ERRORMSG") == 0)
                errorMsg = current;
        }
        if (pugi::xml_node child = current.first_child()) {
            current = child;
            continue;
        }
        while (current != node && !current.next_sibling())
            current = current.parent();
        if (current == node)
            break;
        current = current.next_sibling();
    }
}

std::string joinLines(std::string s)
{
    // Keeps a report of several lines on one line of the exception's message.
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::int64_t readInteger(std::string_view s)
{
    // The whole text must be a number that fits 64 bits: "+42" gives 42, while an empty text,
    // "42a" or a number out of range gives 0. from_chars accepts no plus sign, so that is taken
    // off first.
    std::int64_t value = 0;
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return 0;
    return value;
}

bool isUnicodeSpace(char32_t cp)
{
    // Unicode's white space characters, plus U+FEFF, which Unicode does not count among them but
    // trim should take off as well.
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F
        || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

void appendInnerText(pugi::xml_node node, std::string &out)
{
    // With parse_embed_pcdata an element's first text sits in its own value.
    if (node.type() == pugi::node_element)
        out += node.value();
    // The same walk as in findReports, adding an element's embedded value on the way down, before
    // its children. An element with the text x, a child holding y and then the text z gives xyz: x
    // and y come from element values, z from a text node.
    pugi::xml_node current = node.first_child();
    while (current) {
        const auto type = current.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            out += current.value();
        } else if (type == pugi::node_element) {
            out += current.value();
            if (pugi::xml_node child = current.first_child()) {
                current = child;
                continue;
            }
        }
        while (current != node && !current.next_sibling())
            current = current.parent();
        if (current == node)
            break;
        current = current.next_sibling();
    }
}

} // namespace

TallyDocument parseTallyDocument(std::string text)
{
    // Must come before parsing: it shifts and shortens the text, which would leave the parsed
    // nodes pointing at the wrong places.
    scrubInPlace(text);
    // Both report elements have "ERROR" in their names; most answers do not
    // hold that text at all, which spares walking the whole tree for them.
    const bool mayReport = contains(text, "ERROR");

    auto holder = std::make_unique<TallyDocument::Holder>();
    // The text goes to its final place before it is parsed. Parsing in place writes into the
    // buffer and leaves the nodes pointing there, so nothing may change the buffer afterwards.
    holder->buffer = std::move(text);
    const auto result = holder->document.load_buffer_inplace(
        holder->buffer.data(), holder->buffer.size(), pugi::parse_default | pugi::parse_embed_pcdata,
        pugi::encoding_utf8);
    if (!result || !holder->document.document_element())
        throw TallyException(kNotXml);
    TallyDocument document(std::move(holder));

    // A hit for ERROR only opens the way to the walk. It may stand in ordinary data, so the
    // element names decide.
    if (mayReport) {
        pugi::xml_node lineError;
        pugi::xml_node errorMsg;
        findReports(document.document(), lineError, errorMsg);
        std::string report;
        if (lineError)
            report = std::string(tally_xml::detail::trim(tally_xml::detail::innerText(lineError)));
        // LINEERROR comes first; ERRORMSG serves only when there is no LINEERROR or its text is
        // blank. When both are blank the document counts as free of reports.
        if (report.empty() && errorMsg)
            report = std::string(tally_xml::detail::trim(tally_xml::detail::innerText(errorMsg)));
        if (!report.empty())
            throw TallyException("Tally: " + joinLines(std::move(report)));
    }

    // A namespace prefix is cut from the view only, so the tree keeps the full name. A RESPONSE
    // root throws whatever text it holds, even none.
    std::string_view rootName = document.root().name();
    if (const auto colon = rootName.rfind(':'); colon != std::string_view::npos)
        rootName.remove_prefix(colon + 1);
    if (rootName == "RESPONSE")
        throw TallyException("Tally: " + std::string(tally_xml::detail::trim(tally_xml::detail::innerText(document.root()))));
    return document;
}

namespace tally_xml {

// Only the company name is escaped. collection, type and the fetch names go in as given, so
// callers must pass text that is fit for XML. collection is written twice, as the ID asked for and
// as the name of the definition that answers it, and the two must agree. An option that is not set
// leaves its element out.
std::string collectionRequest(const std::vector<std::string> &fetch, std::string_view collection,
                              std::string_view type, const CollectionOptions &options)
{
    std::string r;
    r.reserve(640);
    r += "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>";
    r += collection;
    r += "</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>";
    if (options.company) {
        r += "<SVCURRENTCOMPANY>";
        r += esc(*options.company);
        r += "</SVCURRENTCOMPANY>";
    }
    if (options.from) {
        r += "<SVFROMDATE TYPE=\"Date\">";
        r += tallyDate(*options.from);
        r += "</SVFROMDATE>";
    }
    if (options.to) {
        r += "<SVTODATE TYPE=\"Date\">";
        r += tallyDate(*options.to);
        r += "</SVTODATE>";
    }
    r += "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"";
    r += collection;
    r += "\" ISMODIFY=\"No\"><TYPE>";
    r += type;
    r += "</TYPE><FETCH>";
    for (std::size_t i = 0; i < fetch.size(); ++i) {
        if (i > 0)
            r += ", ";
        r += fetch[i];
    }
    r += "</FETCH>";
    // The filter's name must match the SYSTEM formula below, so both are written under the same
    // condition.
    if (options.alteredAfter)
        r += "<FILTER>KivChanged</FILTER>";
    r += "</COLLECTION>";
    if (options.alteredAfter) {
        // The comparison is strict: with alteredAfter at 100, a record whose AlterID is 100 is
        // left out and 101 is the first to come.
        r += "<SYSTEM TYPE=\"Formulae\" NAME=\"KivChanged\">$AlterID &gt; ";
        r += std::to_string(*options.alteredAfter);
        r += "</SYSTEM>";
    }
    r += "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
    return r;
}

std::string companiesRequest()
{
    // These are the fields parseCompanies reads; one that is added there has to be requested here
    // as well.
    return collectionRequest({"NAME", "GUID", "BOOKSFROM", "STARTINGFROM", "DESTINATION", "ALTMSTID", "ALTVCHID"},
                             "KivCompanies", "Company");
}

std::string versionRequest()
{
    // KivInfo has to agree between ID and COLLECTION, and KivInfoObj between OBJECTS and OBJECT.
    // parseVersion looks for the KivRelease formula under its upper-case name.
    return "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
           "<ID>KivInfo</ID></HEADER><BODY><DESC><STATICVARIABLES>"
           "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL><TDLMESSAGE>"
           "<COLLECTION NAME=\"KivInfo\" ISMODIFY=\"No\"><OBJECTS>KivInfoObj</OBJECTS></COLLECTION>"
           "<OBJECT NAME=\"KivInfoObj\"><LOCALFORMULA>KivRelease : @@VersionReleaseString</LOCALFORMULA></OBJECT>"
           "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
}

std::vector<TallyCompanyInfo> parseCompanies(const TallyDocument &document)
{
    std::vector<TallyCompanyInfo> companies;
    detail::forEachDescendant(document.document(), "COMPANY", [&](pugi::xml_node element) {
        TallyCompanyInfo info;
        info.name = detail::name(element);
        // A COMPANY element without a name is passed over, so each entry in the result has one.
        if (info.name.empty())
            return;
        info.guid = detail::text(element, "GUID");
        // The name stands in for a missing GUID, which keeps guid from ever being empty in the
        // result.
        if (info.guid.empty())
            info.guid = info.name;
        info.booksFrom = isoFromTally(detail::text(element, "BOOKSFROM"));
        // Covers a BOOKSFROM that is missing, blank or not eight digits. When neither date can be
        // read, booksFrom stays unset.
        if (!info.booksFrom)
            info.booksFrom = isoFromTally(detail::text(element, "STARTINGFROM"));
        if (auto path = detail::text(element, "DESTINATION"); !path.empty())
            info.dataPath = std::move(path);
        // A missing or unreadable counter becomes 0, which cannot be told from a real 0.
        info.altMstId = readInteger(detail::text(element, "ALTMSTID"));
        info.altVchId = readInteger(detail::text(element, "ALTVCHID"));
        companies.push_back(std::move(info));
    });
    return companies;
}

std::optional<std::string> parseVersion(const TallyDocument &document)
{
    const pugi::xml_node release = detail::firstDescendant(document.document(), "KIVRELEASE");
    if (!release)
        return std::nullopt;
    // trimmed is a view into inner, so the text needs a named string that outlives it.
    const std::string inner = detail::innerText(release);
    const std::string_view trimmed = detail::trim(inner);
    if (trimmed.empty())
        return std::nullopt;
    return "TallyPrime " + std::string(trimmed);
}

std::string decodeTally(std::string_view bytes)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t n = bytes.size();
    // The byte order mark FF FE settles it; without one, zero second and fourth bytes do, as in 3C
    // 00 45 00 for two ASCII characters. Anything else is read as UTF-8. TallyDecoder::decide
    // makes the same tests and must change along with these, or one answer would decode in two
    // ways.
    if (n >= 2 && b(0) == 0xFF && b(1) == 0xFE)
        return detail::utf16le(bytes, 2);
    if (n >= 4 && b(1) == 0 && b(3) == 0 && b(0) != 0)
        return detail::utf16le(bytes, 0);
    return decodeUtf8Lenient(bytes);
}

void TallyDecoder::expect(std::size_t answerBytes)
{
    // Only sizes the reserve in decide, so it has an effect only when set before the encoding is
    // decided. The text may turn out longer or shorter.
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
        // With fewer than four bytes the decision waits for the next piece, or for finish if none
        // comes.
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
        // m_pending holds an odd byte, a high surrogate, or a surrogate and an odd byte. An odd
        // count needs one byte to complete a unit, an even one needs the whole next unit. With 3D
        // D8 held and 00 DE arriving, the four bytes become one character; if only 00 arrives,
        // three bytes are held back again.
        const std::size_t take = std::min(piece.size(), m_pending.size() % 2 ? std::size_t{1} : std::size_t{2});
        m_pending.append(piece.substr(0, take));
        piece.remove_prefix(take);
        // convert appends what it holds back to m_pending, so that must be empty by then, or the
        // held bytes would stand there twice.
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
    // Rounds down to an even count: seven bytes give six, and the seventh is held back.
    std::size_t whole = bytes.size() & ~std::size_t{1};
    if (whole >= 2) {
        const auto last = static_cast<char16_t>(static_cast<unsigned char>(bytes[whole - 2])
                                                | (static_cast<unsigned char>(bytes[whole - 1]) << 8));
        // Converted without its partner, the surrogate would come out as U+FFFD, and so would the
        // partner in the next piece.
        if (last >= 0xD800 && last <= 0xDBFF)
            whole -= 2;
    }
    if (whole > 0)
        m_text += detail::utf16le(bytes.substr(0, whole), 0);
    m_pending.append(bytes.substr(whole));
}

void TallyDecoder::decide(bool atEnd)
{
    // head keeps the bytes alive for rest, which is a view into it.
    const std::string head = std::exchange(m_head, std::string());
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    const std::size_t n = head.size();
    std::string_view rest = head;
    if (n >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
        m_mode = Mode::Utf16;
        rest.remove_prefix(2);
    } else if (n >= 4 && b(1) == 0 && b(3) == 0 && b(0) != 0) {
        m_mode = Mode::Utf16;
    } else {
        m_mode = Mode::Utf8;
    }
    // Nearly all of an answer is ASCII: a UTF-16 one gives half its size in text.
    m_text.reserve(m_mode == Mode::Utf16 ? m_expected / 2 + 64 : m_expected + 16);
    // The bytes read for the decision are text too, apart from a byte order mark, and must enter
    // the output before any others. At the end of the input, UTF-16 is recognised only by its
    // mark, so at most one odd byte is left for m_pending.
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
    // An answer shorter than four bytes gets here undecided, with its bytes still in m_head.
    if (m_mode == Mode::Undecided)
        decide(true);
    if (m_mode == Mode::Utf8) {
        std::string text = std::exchange(m_text, std::string());
        // Nearly always valid already: then the text is kept, not copied.
        if (validUtf8Prefix(text) == text.size())
            return text;
        // Repair waits until the whole text is there, because a sequence may be split between
        // pieces: E2 followed by 82 B9 in the next piece is one valid character.
        return decodeUtf8Lenient(text);
    }
    // utf16le turns the surrogate into U+FFFD and drops the odd byte.
    if (!m_pending.empty()) // a lone high surrogate at the end, or an odd byte
        m_text += detail::utf16le(std::exchange(m_pending, std::string()), 0);
    return std::exchange(m_text, std::string());
}

TallyDocument parseTally(std::string text)
{
    return parseTallyDocument(std::move(text));
}

std::string esc(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 8);
    // An apostrophe goes through unchanged, so the result suits element text and attributes in
    // double quotes. Text that is already escaped is escaped again: the & of an entity becomes
    // &amp; too.
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string tallyDate(std::string_view isoDate)
{
    // "2024-04-01" becomes "20240401". Nothing but the hyphens is touched or checked, so the
    // caller must pass a proper ISO date.
    std::string out;
    out.reserve(isoDate.size());
    for (const char c : isoDate) {
        if (c != '-')
            out += c;
    }
    return out;
}

std::optional<std::string> isoFromTally(std::string_view s)
{
    s = detail::trim(s);
    // Checks the form only, eight digits after trimming, not whether the month and day exist.
    // "20240401" gives "2024-04-01".
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::string iso;
    iso.reserve(10);
    iso.append(s.substr(0, 4)).append("-").append(s.substr(4, 2)).append("-").append(s.substr(6, 2));
    return iso;
}

namespace detail {

std::string utf16le(std::string_view bytes, std::size_t start)
{
    static_assert(std::endian::native == std::endian::little, "the ASCII runs read code units as words");
    const char *const in = bytes.data();
    // Leaves out a trailing odd byte, so unitAt never reads past the end. A start at or beyond the
    // end makes the range empty and the result an empty string.
    const std::size_t end = start >= bytes.size() ? start : start + ((bytes.size() - start) & ~std::size_t{1});
    const auto unitAt = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(in[i]) | (static_cast<unsigned char>(in[i + 1]) << 8));
    };
    const auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };

    // The exact UTF-8 length of the units from i on.
    const auto lengthFrom = [&](std::size_t i) {
        // Must count just as the loop below writes, two bytes for two and U+FFFD as three, since
        // the text is resized to this length and then filled without further checks.
        std::size_t size = 0;
        while (i < end) {
            const std::size_t ascii = asciiUnits(in + i, (end - i) / 2);
            size += ascii;
            i += 2 * ascii;
            if (i >= end)
                break;
            const char16_t unit = unitAt(i);
            i += 2;
            if (unit < 0x80) {
                size += 1;
            } else if (unit < 0x800) {
                size += 2;
            } else if (isHigh(unit) && i < end && isLow(unitAt(i))) {
                size += 4;
                i += 2;
            } else {
                size += 3; // the rest of the plane, or U+FFFD for a lone surrogate
            }
        }
        return size;
    };

    // One pass over the answer, which is nearly all ASCII: room for that plus
    // a little. Should the rest need more, it is measured once and the text
    // grown to its exact size, so it is never grown twice.
    const std::size_t units = (end - start) / 2;
    // Pure ASCII never outgrows this: 160 units get 160 + 10 + 16 = 186 bytes, and the run limit
    // of 182 is still above 160.
    std::string text(units + units / 16 + 16, '\0');
    std::size_t out = 0;
    bool exact = false;
    for (std::size_t i = start; i < end;) {
        // With at least eight bytes free, a run that stops four short of the end can still advance
        // by four or more, and the longest UTF-8 character fits after it. Below eight, the exact
        // length takes over and no reserve is needed.
        if (!exact && text.size() - out < 8) {
            text.resize(out + lengthFrom(i));
            exact = true;
        }
        // Four bytes stay free for the character after the run.
        const std::size_t limit = exact ? (end - i) / 2 : std::min((end - i) / 2, text.size() - out - 4);
        const std::size_t ascii = narrowAscii(in + i, limit, text.data() + out);
        out += ascii;
        i += 2 * ascii;
        if (i >= end)
            break;
        const char16_t unit = unitAt(i);
        // The unit is not consumed; the next round finds only four bytes free, grows the text and
        // goes on from the same unit.
        if (unit < 0x80)
            continue; // the run stopped for want of room
        i += 2;
        char32_t cp = unit;
        if (isHigh(unit) && i < end && isLow(unitAt(i))) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (unitAt(i) - 0xDC00);
            i += 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        out = static_cast<std::size_t>(putUtf8(text.data() + out, cp) - text.data());
    }
    text.resize(out);
    return text;
}

std::string_view trim(std::string_view s)
{
    // Works on code points, not bytes: the byte A0 ends the no-break space C2 A0, but also the
    // letter C3 A0, which must stay. Ill-formed bytes count as text and stop the trimming. The
    // result is a view into s, so the caller keeps s alive.
    std::size_t bad;
    while (!s.empty()) {
        const std::size_t len = utf8Scan(s, 0, bad);
        if (len == 0 || !isUnicodeSpace(utf8At(s, 0, len)))
            break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = s.size() - 1;
        // Goes back over three continuation bytes at most, as no sequence is longer than four
        // bytes.
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t len = utf8Scan(s, start, bad);
        // The sequence has to end exactly at the end of s; if it does not, the last bytes are
        // stray and stay as they are.
        if (len != s.size() - start || !isUnicodeSpace(utf8At(s, start, len)))
            break;
        s.remove_suffix(len);
    }
    return s;
}

std::string innerText(pugi::xml_node node)
{
    std::string out;
    appendInnerText(node, out);
    return out;
}

std::string text(pugi::xml_node element, const char *name)
{
    // Looks at direct children only and takes the first with this name. A missing child and a
    // blank one both give an empty string.
    const pugi::xml_node child = element.child(name);
    if (!child)
        return {};
    const std::string inner = innerText(child);
    return std::string(trim(inner));
}

std::string name(pugi::xml_node element)
{
    // The NAME attribute wins over a NAME child, which is read only when the attribute is missing
    // or blank.
    if (const pugi::xml_attribute attribute = element.attribute("NAME")) {
        const std::string_view value = trim(attribute.value());
        if (!value.empty())
            return std::string(value);
    }
    return text(element, "NAME");
}

pugi::xml_node firstDescendant(pugi::xml_node node, const char *name)
{
    pugi::xml_node found;
    // Stops at the first hit by walking by hand rather than through forEachDescendant.
    pugi::xml_node current = node.first_child();
    // The same walk as in findReports. node itself is not tested, and a null node comes back when
    // nothing matches.
    while (current) {
        if (current.type() == pugi::node_element && std::strcmp(current.name(), name) == 0)
            return current;
        if (pugi::xml_node child = current.first_child()) {
            current = child;
            continue;
        }
        while (current != node && !current.next_sibling())
            current = current.parent();
        if (current == node)
            break;
        current = current.next_sibling();
    }
    return found;
}

} // namespace detail
} // namespace tally_xml
} // namespace veltrix
