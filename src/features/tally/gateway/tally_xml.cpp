#include "features/tally/gateway/tally_xml.h"

#include "features/tally/gateway/tally_parse_memory.h"

#include "core/byte_scan.h"
#include "core/text_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

namespace veltrix {

struct TallyDocument::Holder {
    Holder() = default;
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    ~Holder()
    {
        // The tree goes first: the next answer may write into the buffer.
        document.reset();
        tally_xml::keepTextBuffer(std::move(buffer));
    }

    std::string buffer; // the tree points into it
    pugi::xml_document document;
};

TallyDocument::TallyDocument() : d(std::make_unique<Holder>()) { }
TallyDocument::TallyDocument(std::unique_ptr<Holder> holder) : d(std::move(holder)) { }
TallyDocument::TallyDocument(TallyDocument &&) noexcept = default;
TallyDocument &TallyDocument::operator=(TallyDocument &&) noexcept = default;
TallyDocument::~TallyDocument() = default;

pugi::xml_node TallyDocument::document() const
{
    return d->document;
}
pugi::xml_node TallyDocument::root() const
{
    return d->document.document_element();
}
std::size_t TallyDocument::textBytes() const
{
    return d->buffer.size();
}

namespace {

using byte_scan::everyByte;
using byte_scan::wordAt;
using byte_scan::zeroBytes;
using codec::utf8At;
using codec::utf8SequenceLength;

const char *const kNotXml = "Tally sent something that is not XML. Check that the port belongs to TallyPrime.";

bool isForbiddenReference(std::string_view digits)
{
    // &#0; to &#8;, &#11;, &#12;, &#14; to &#31; written without leading zeros.
    if (digits.size() == 1)
        return digits[0] >= '0' && digits[0] <= '8';
    if (digits.size() != 2)
        return false;
    if (digits[0] == '1')
        return digits[1] == '1' || digits[1] == '2' || (digits[1] >= '4' && digits[1] <= '9');
    if (digits[0] == '2')
        return digits[1] >= '0' && digits[1] <= '9';
    if (digits[0] == '3')
        return digits[1] == '0' || digits[1] == '1';
    return false;
}

bool isRemovalStart(char c)
{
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
        if (k == name.size() || (at + 1 + k < text.size() && isRemovalStart(text[at + 1 + k])))
            return true;
    }
    return false;
}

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
    bool run(std::size_t limit, std::size_t end, bool untilRemoval = false)
    {
        const std::string_view text(m_data, end);
        std::size_t out = m_out;
        std::size_t i = m_cursor;
        while (i < limit) {
            std::size_t special = i;
            bool found = false;
#ifdef VELTRIX_BYTE_SCAN_SSE2
            for (; special + 16 <= limit && special + 17 <= end; special += 16) {
                using byte_scan::blockAt;
                using byte_scan::bytesEqual;
                const __m128i here = blockAt(m_data + special);
                if (!m_mayReport) {
                    if (unsigned starts = bytesEqual(here, '<')) {
                        const __m128i next = blockAt(m_data + special + 1);
                        starts &= bytesEqual(next, 'L') | bytesEqual(next, 'E') | bytesEqual(next, '&')
                                  | bytesEqual(next, '\xEF');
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
                while (j < n && j < i + 5 && text[j] >= '0' && text[j] <= '9')
                    ++j;
                if (j < n && text[j] == ';' && isForbiddenReference(text.substr(i + 2, j - i - 2))) {
                    if (untilRemoval)
                        break;
                    i = j + 1;
                    continue;
                }
            } else if (c == '\xEF' && i + 2 < n && text[i + 1] == '\xBB' && text[i + 2] == '\xBF') {
                if (untilRemoval)
                    break;
                i += 3;
                continue;
            }
            m_data[out++] = c;
            ++i;
        }
        m_out = out;
        m_cursor = i;
        return i >= limit;
    }

    std::size_t out() const
    {
        return m_out;
    }
    std::size_t cursor() const
    {
        return m_cursor;
    }
    bool mayReport() const
    {
        return m_mayReport;
    }

private:
    char *m_data;
    std::size_t m_out; // the scrubbed text ends here
    std::size_t m_cursor; // the text is not yet scrubbed from here on
    bool m_mayReport;
};

bool scrubInPlace(std::string &text)
{
    Scrubber scrubber(text.data());
    scrubber.run(text.size(), text.size());
    text.resize(scrubber.out());
    return scrubber.mayReport();
}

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

std::string joinLines(std::string s)
{
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::int64_t readInteger(std::string_view s)
{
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
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
           || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F
           || cp == 0x3000 || cp == 0xFEFF;
}

void appendInnerText(pugi::xml_node node, std::string &out)
{
    // With parse_embed_pcdata an element's first text sits in its own value.
    if (node.type() == pugi::node_element)
        out += node.value();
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

// Parses text that parseTally has already scrubbed.
TallyDocument parseTallyDocument(std::string text)
{
    tally_xml::useParseMemory();
    auto holder = std::make_unique<TallyDocument::Holder>();
    holder->buffer = std::move(text);
    const auto result = holder->document.load_buffer_inplace(
        holder->buffer.data(), holder->buffer.size(), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf8);
    if (!result || !holder->document.document_element())
        throw TallyException(kNotXml);
    return TallyDocument(std::move(holder));
}

namespace tally_xml {

std::string collectionRequest(const std::vector<std::string> &fetch, std::string_view collection, std::string_view type,
                              const CollectionOptions &options)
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
    if (options.alteredAfter)
        r += "<FILTER>KivChanged</FILTER>";
    r += "</COLLECTION>";
    if (options.alteredAfter) {
        r += "<SYSTEM TYPE=\"Formulae\" NAME=\"KivChanged\">$AlterID &gt; ";
        r += std::to_string(*options.alteredAfter);
        r += "</SYSTEM>";
    }
    r += "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
    return r;
}

std::string companiesRequest()
{
    return collectionRequest({"NAME", "GUID", "BOOKSFROM", "STARTINGFROM", "DESTINATION", "ALTMSTID", "ALTVCHID"},
                             "KivCompanies", "Company");
}

std::string versionRequest()
{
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
        if (info.name.empty())
            return;
        info.guid = detail::text(element, "GUID");
        if (info.guid.empty())
            info.guid = info.name;
        info.booksFrom = isoFromTally(detail::text(element, "BOOKSFROM"));
        if (!info.booksFrom)
            info.booksFrom = isoFromTally(detail::text(element, "STARTINGFROM"));
        if (auto path = detail::text(element, "DESTINATION"); !path.empty())
            info.dataPath = std::move(path);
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
    const std::string inner = detail::innerText(release);
    const std::string_view trimmed = detail::trim(inner);
    if (trimmed.empty())
        return std::nullopt;
    return "TallyPrime " + std::string(trimmed);
}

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

namespace {

// Parses scrubbed text and raises TallyPrime's own error reports.
TallyDocument parseScrubbed(std::string text, bool mayReport)
{
    TallyDocument document = parseTallyDocument(std::move(text));

    std::string report;
    if (mayReport) {
        if (pugi::xml_node lineError = detail::firstDescendant(document.document(), "LINEERROR"))
            report = std::string(detail::trim(detail::innerText(lineError)));
        if (report.empty()) {
            if (pugi::xml_node errorMsg = detail::firstDescendant(document.document(), "ERRORMSG"))
                report = std::string(detail::trim(detail::innerText(errorMsg)));
        }
    }
    if (!report.empty())
        throw TallyException("Tally: " + joinLines(std::move(report)));

    std::string_view rootName = document.root().name();
    if (const auto colon = rootName.rfind(':'); colon != std::string_view::npos)
        rootName.remove_prefix(colon + 1);
    if (rootName == "RESPONSE")
        throw TallyException("Tally: " + std::string(detail::trim(detail::innerText(document.root()))));
    return document;
}

} // namespace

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
    Scrubber scan(m_text.data(), m_clean, m_mayReport);
    m_scanStopped = !scan.run(m_text.size() - 16, m_text.size(), true);
    m_clean = scan.cursor();
    m_mayReport = scan.mayReport();
}

TallyDocument TallyDecoder::finishDocument()
{
    const bool scanned = m_mode == Mode::Utf16;
    const std::size_t clean = m_clean;
    const bool mayReport = m_mayReport;
    std::string text = finish();
    if (!scanned)
        return parseTally(std::move(text));
    Scrubber scrubber(text.data(), clean, mayReport);
    scrubber.run(text.size(), text.size());
    text.resize(scrubber.out());
    return parseScrubbed(std::move(text), scrubber.mayReport());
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
        m_text = tally_xml::takeTextBuffer(m_mode == Mode::Utf16 ? m_expected / 2 + m_expected / 64 + 64 : m_expected + 16);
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

TallyDocument parseTally(std::string text)
{
    const bool mayReport = scrubInPlace(text);
    return parseScrubbed(std::move(text), mayReport);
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
    Scrubber scrubber(bytes.data());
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
        Scrubber rest(text.data(), scrubber.out(), scrubber.mayReport());
        rest.run(text.size(), text.size());
        text.resize(rest.out());
        return parseScrubbed(std::move(text), rest.mayReport());
    }
    scrubber.run(out, out);
    bytes.resize(scrubber.out());
    return parseScrubbed(std::move(bytes), scrubber.mayReport());
}

std::string esc(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 8);
    for (const char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // XML 1.0 has no place for the other C0 controls, not even as references:
        // one of them would make TallyPrime refuse the whole request.
        case '\t':
        case '\n':
        case '\r':
            out += c;
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20)
                out += c;
        }
    }
    return out;
}

std::string tallyDate(std::string_view isoDate)
{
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
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::string iso;
    iso.reserve(10);
    iso.append(s.substr(0, 4)).append("-").append(s.substr(4, 2)).append("-").append(s.substr(6, 2));
    return iso;
}

namespace detail {

std::size_t utf8SequenceAt(std::string_view s, std::size_t i)
{
    return utf8SequenceLength(s, i);
}

bool forbiddenReference(std::string_view digits)
{
    return isForbiddenReference(digits);
}

std::string_view trim(std::string_view s)
{
    while (!s.empty()) {
        const std::size_t len = utf8SequenceLength(s, 0);
        if (len == 0 || !isUnicodeSpace(utf8At(s, 0, len)))
            break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t len = utf8SequenceLength(s, start);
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
    const pugi::xml_node child = element.child(name);
    if (!child)
        return {};
    const std::string inner = innerText(child);
    return std::string(trim(inner));
}

std::string name(pugi::xml_node element)
{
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
