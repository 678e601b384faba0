#include "features/tally/gateway/tally_voucher_stubs.h"

#include "features/tally/gateway/tally_numbers.h"
#include "features/tally/gateway/tally_scrub.h"

#include "core/text_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace veltrix {

void TallyVoucherStubList::add(std::string_view guid, std::int64_t alterId, const std::optional<std::string> &date)
{
    m_guids.append(guid);
    m_guidEnds.push_back(m_guids.size());
    m_alterIds.push_back(alterId);
    std::int32_t digits = 0;
    if (date) { // YYYY-MM-DD of eight digits
        for (const char c : *date) {
            if (c != '-')
                digits = digits * 10 + (c - '0');
        }
        ++digits;
    }
    m_dates.push_back(digits);
}

void TallyVoucherStubList::reserve(std::size_t stubs, std::size_t guidBytes)
{
    m_guids.reserve(guidBytes);
    m_guidEnds.reserve(stubs);
    m_alterIds.reserve(stubs);
    m_dates.reserve(stubs);
}

std::string_view TallyVoucherStubList::guid(std::size_t i) const
{
    const std::size_t start = i == 0 ? 0 : m_guidEnds[i - 1];
    return std::string_view(m_guids).substr(start, m_guidEnds[i] - start);
}

std::optional<std::string> TallyVoucherStubList::date(std::size_t i) const
{
    if (m_dates[i] == 0)
        return std::nullopt;
    std::int32_t digits = m_dates[i] - 1;
    std::string iso = "0000-00-00";
    for (const int at : {9, 8, 6, 5, 3, 2, 1, 0}) {
        iso[static_cast<std::size_t>(at)] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    return iso;
}

TallyVoucherStub TallyVoucherStubList::at(std::size_t i) const
{
    return TallyVoucherStub{std::string(guid(i)), alterId(i), date(i)};
}

std::vector<TallyVoucherStub> TallyVoucherStubList::records() const
{
    std::vector<TallyVoucherStub> stubs;
    stubs.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        stubs.push_back(at(i));
    return stubs;
}

TallyVoucherStubList TallyVoucherStubList::of(const std::vector<TallyVoucherStub> &stubs)
{
    TallyVoucherStubList list;
    std::size_t bytes = 0;
    for (const TallyVoucherStub &stub : stubs)
        bytes += stub.guid.size();
    list.reserve(stubs.size(), bytes);
    for (const TallyVoucherStub &stub : stubs)
        list.add(stub.guid, stub.alterId, stub.date);
    return list;
}

namespace tally_xml {

namespace {

constexpr std::array<std::string_view, 3> kFields = {"GUID", "ALTERID", "DATE"};

// The XML parser's whitespace (not Unicode's: that is for trimming texts).
bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameStart(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b == ':' || b >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Where the name that starts at `at` ends.
std::size_t nameEnd(std::string_view text, std::size_t at)
{
    while (at < text.size() && isNameChar(text[at]))
        ++at;
    return at;
}

} // namespace

// Grown as it fills, the list would be copied whole each time it doubles:
// tens of megabytes moved, and their pages touched afresh, in one piece's
// reading. Room reserved and not yet written to costs address space, not memory.
void VoucherStubReader::expect(std::size_t answerBytes)
{
    m_decoder.expect(answerBytes);
    // A stub takes some 70 bytes of the answer at the least (UTF-8), of which
    // its GUID is well under a third.
    m_stubs.reserve(answerBytes / 64, answerBytes / 3);
}

void VoucherStubReader::feed(std::string_view piece)
{
    if (m_gaveUp)
        return;
    m_decoder.feed(piece);
    if (!validUtf8(false))
        return;
    scrub(false);
    parse(false);
}

std::optional<TallyVoucherStubList> VoucherStubReader::finish()
{
    if (!m_gaveUp && validUtf8(true)) {
        // Takes what the decoder held back (an odd byte, a lone surrogate).
        std::string rest = m_decoder.finish();
        m_decoder.decoded() = std::move(rest);
        m_utf8Checked = m_decoder.decoded().size();
        scrub(true);
        parse(true);
    }
    if (m_gaveUp)
        return std::nullopt;
    return std::move(m_stubs);
}

void VoucherStubReader::giveUp()
{
    m_gaveUp = true;
    m_text = std::string();
    m_decoder = TallyDecoder();
    m_stubs = TallyVoucherStubList();
}

// Text read as UTF-8 must be well-formed: the whole-answer reading replaces
// malformed bytes, which this reader does not copy.
bool VoucherStubReader::validUtf8(bool final)
{
    if (!m_decoder.isUtf8()) {
        if (final && m_decoder.bytesFed() < 4 && m_decoder.bytesFed() > 0)
            giveUp(); // too short to tell its encoding; no answer of stubs anyway
        return !m_gaveUp;
    }
    const std::string &text = m_decoder.decoded();
    std::size_t i = m_utf8Checked;
    while (i < text.size()) {
        const std::size_t length = codec::utf8SequenceLength(text, i);
        if (length == 0) {
            // Malformed, or a sequence whose end has not arrived yet.
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (!final && lead >= 0xC2 && lead <= 0xF4 && i + wanted > text.size()) {
                bool prefix = true;
                for (std::size_t k = i + 1; k < text.size(); ++k)
                    prefix = prefix && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
                if (prefix)
                    break;
            }
            giveUp();
            return false;
        }
        i += length;
    }
    m_utf8Checked = i;
    return true;
}

// Removes what parseTally removes before parsing (forbidden control-character
// references and U+FEFF), moving the text from the decoder into m_text. Stops
// short of the last five bytes until the end: a reference may continue there.
void VoucherStubReader::scrub(bool final)
{
    std::string &source = m_decoder.decoded();
    const std::size_t n = m_decoder.isUtf8() ? std::min(source.size(), m_utf8Checked) : source.size();
    const std::size_t limit = final ? n : (n > 5 ? n - 5 : 0);
    std::size_t i = 0;
    while (i < limit) {
        std::size_t special = i;
        while (special < limit && source[special] != '&' && source[special] != '\xEF' && source[special] != '\0')
            ++special;
        m_text.append(source, i, special - i);
        i = special;
        if (i >= limit)
            break;
        const char c = source[i];
        if (c == '\0') {
            giveUp(); // the parser would stop there
            return;
        }
        if (c == '&' && i + 3 < n && source[i + 1] == '#') {
            std::size_t j = i + 2;
            while (j < n && j < i + 5 && source[j] >= '0' && source[j] <= '9')
                ++j;
            if (j < n && source[j] == ';' && detail::forbiddenReference(std::string_view(source).substr(i + 2, j - i - 2))) {
                i = j + 1;
                continue;
            }
        } else if (c == '\xEF' && i + 2 < n && source[i + 1] == '\xBB' && source[i + 2] == '\xBF') {
            i += 3;
            continue;
        }
        m_text.push_back(c);
        ++i;
    }
    source.erase(0, i);
    if (m_decoder.isUtf8())
        m_utf8Checked -= i;
}

// Where a run of text without markup may be read up to before the rest of it
// has arrived: not into an entity reference ("&quot;" at most) or between the
// CR and LF of a line end, which the next piece may complete.
std::size_t VoucherStubReader::textReadableUpTo() const
{
    std::size_t end = m_text.size();
    const std::size_t tail = end > m_parsed + 5 ? end - 5 : m_parsed;
    if (const std::size_t amp = m_text.find('&', tail); amp != std::string::npos)
        end = m_text.rfind('&');
    if (end > m_parsed && m_text[end - 1] == '\r')
        --end;
    return end;
}

void VoucherStubReader::parse(bool final)
{
    while (!m_gaveUp) {
        const std::size_t open = m_text.find('<', m_parsed);
        m_examined += (open == std::string::npos ? m_text.size() : open) - m_parsed;
        if (open == std::string::npos) {
            // A run of text read as it comes, not searched again with every
            // piece nor held until its end.
            const std::size_t end = final ? m_text.size() : textReadableUpTo();
            if (end > m_parsed) {
                text(std::string_view(m_text).substr(m_parsed, end - m_parsed));
                m_parsed = end;
            }
            break;
        }
        if (open > m_parsed) {
            text(std::string_view(m_text).substr(m_parsed, open - m_parsed));
            m_parsed = open;
            if (m_gaveUp)
                break;
        }
        // Markup that was cut off is tried again only once its text has
        // doubled: a long comment or attribute arriving in small pieces is
        // read in linear time.
        const std::size_t held = m_text.size() - m_parsed;
        if (!final && held < m_markupWait)
            break;
        if (!markup(final)) {
            m_examined += held; // looked through to the end of what is held
            if (final)
                giveUp(); // cut off inside markup
            else
                m_markupWait = 2 * held;
            break;
        }
        m_examined += m_gaveUp ? held : m_parsed - open;
        m_markupWait = 0;
    }
    if (m_gaveUp)
        return;
    m_text.erase(0, m_parsed);
    m_parsed = 0;
    if (final && (!m_seenRoot || !m_open.empty() || m_voucherDepth != 0))
        giveUp(); // no element, or one left open: not XML
}

void VoucherStubReader::text(std::string_view content)
{
    if (m_field < 0) {
        // Only whitespace may stand outside the root element.
        if (m_open.empty() && !std::all_of(content.begin(), content.end(), isXmlSpace))
            giveUp();
        return;
    }
    std::string &out = m_fieldText[m_field];
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\r') {
            // Line ends become "\n", as the parser makes them.
            out.push_back('\n');
            if (i + 1 < content.size() && content[i + 1] == '\n')
                ++i;
        } else if (c == '&') {
            static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
                {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
            const auto known = std::find_if(kEntities.begin(), kEntities.end(),
                                            [&](const auto &e) { return content.substr(i, e.first.size()) == e.first; });
            if (known == kEntities.end()) {
                giveUp(); // numeric or unknown references are left to the parser
                return;
            }
            out.push_back(known->second);
            i += known->first.size() - 1;
        } else {
            out.push_back(c);
        }
    }
}

bool VoucherStubReader::markup(bool final)
{
    const std::string_view text = m_text;
    const std::size_t at = m_parsed;
    const auto startsWith = [&](std::string_view literal) { return text.substr(at, literal.size()) == literal; };
    // Enough text to tell the kind of markup (the longest opener is "<![CDATA[").
    if (text.size() < at + 9 && !final)
        return false;
    if (at + 1 >= text.size())
        return false;
    const char kind = text[at + 1];
    if (kind == '!') {
        if (m_field >= 0 || m_open.empty()) {
            giveUp(); // comments and sections inside a field, or outside the root
            return true;
        }
        std::string_view close;
        std::size_t from = 0;
        if (startsWith("<!--")) {
            close = "-->";
            from = at + 4;
        } else if (startsWith("<![CDATA[")) {
            close = "]]>";
            from = at + 9;
        } else {
            giveUp(); // a document type or something else this reader does not read
            return true;
        }
        const std::size_t end = text.find(close, from);
        if (end == std::string_view::npos)
            return false;
        m_parsed = end + close.size();
        return true;
    }
    if (kind == '?') {
        // Declarations and processing instructions, only outside the root.
        if (!m_open.empty()) {
            giveUp();
            return true;
        }
        const std::size_t end = text.find("?>", at + 2);
        if (end == std::string_view::npos)
            return false;
        const std::size_t target = nameEnd(text, at + 2);
        if (!isNameStart(text[at + 2]) || !(isXmlSpace(text[target]) || target == end)) {
            giveUp();
            return true;
        }
        m_parsed = end + 2;
        return true;
    }
    if (kind == '/') {
        const std::size_t end = text.find('>', at + 2);
        if (end == std::string_view::npos)
            return false;
        const std::size_t nameStop = nameEnd(text, at + 2);
        const std::string_view name = text.substr(at + 2, nameStop - at - 2);
        const bool onlySpace = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(nameStop),
                                           text.begin() + static_cast<std::ptrdiff_t>(end), isXmlSpace);
        if (m_open.empty() || name != m_open.back() || !onlySpace) {
            giveUp();
            return true;
        }
        m_open.pop_back();
        if (m_field >= 0 && m_open.size() == m_voucherDepth)
            m_field = -1;
        if (m_voucherDepth != 0 && m_open.size() + 1 == m_voucherDepth)
            closeVoucher();
        if (m_open.empty())
            m_rootClosed = true;
        m_parsed = end + 1;
        return true;
    }
    if (!isNameStart(kind)) {
        giveUp();
        return true;
    }
    return startTag(at);
}

bool VoucherStubReader::startTag(std::size_t at)
{
    const std::string_view text = m_text;
    const std::size_t nameStop = nameEnd(text, at + 1);
    if (nameStop >= text.size())
        return false;
    const std::string_view name = text.substr(at + 1, nameStop - at - 1);
    // Attributes are skipped, but only when they are plainly well-formed.
    std::size_t i = nameStop;
    bool selfClosing = false;
    while (true) {
        const bool spaced = i < text.size() && isXmlSpace(text[i]);
        while (i < text.size() && isXmlSpace(text[i]))
            ++i;
        if (i >= text.size())
            return false;
        if (text[i] == '>') {
            ++i;
            break;
        }
        if (text[i] == '/') {
            if (i + 1 >= text.size())
                return false;
            if (text[i + 1] != '>') {
                giveUp();
                return true;
            }
            selfClosing = true;
            i += 2;
            break;
        }
        if (!spaced || !isNameStart(text[i])) {
            giveUp();
            return true;
        }
        i = nameEnd(text, i);
        while (i < text.size() && isXmlSpace(text[i]))
            ++i;
        if (i >= text.size())
            return false;
        if (text[i] != '=') {
            giveUp();
            return true;
        }
        ++i;
        while (i < text.size() && isXmlSpace(text[i]))
            ++i;
        if (i >= text.size())
            return false;
        const char quote = text[i];
        if (quote != '"' && quote != '\'') {
            giveUp();
            return true;
        }
        const std::size_t close = text.find(quote, i + 1);
        if (close == std::string_view::npos)
            return false;
        if (text.substr(i + 1, close - i - 1).find('<') != std::string_view::npos) {
            giveUp();
            return true;
        }
        i = close + 1;
        if (i < text.size() && !isXmlSpace(text[i]) && text[i] != '>' && text[i] != '/') {
            giveUp();
            return true;
        }
    }

    // The element is complete: see what it means.
    std::string_view local = name;
    if (const auto colon = local.rfind(':'); colon != std::string_view::npos)
        local.remove_prefix(colon + 1);
    if (m_rootClosed || m_field >= 0 || name == "LINEERROR" || name == "ERRORMSG" || (m_open.empty() && local == "RESPONSE")) {
        // A second root, an element inside a field, an error report or an
        // answer that is an error: all for the tree.
        giveUp();
        return true;
    }
    m_seenRoot = true;
    if (name == "VOUCHER") {
        if (m_voucherDepth != 0) {
            giveUp(); // a voucher inside a voucher
            return true;
        }
        m_voucherDepth = m_open.size() + 1;
        for (int k = 0; k < 3; ++k) {
            m_fieldSeen[k] = false;
            m_fieldText[k].clear();
        }
    } else if (m_voucherDepth != 0 && m_open.size() == m_voucherDepth) {
        const auto field = std::find(kFields.begin(), kFields.end(), name);
        if (field != kFields.end()) {
            const auto k = static_cast<std::size_t>(field - kFields.begin());
            if (!m_fieldSeen[k]) {
                m_fieldSeen[k] = true;
                if (!selfClosing)
                    m_field = static_cast<int>(k);
            }
        }
    }
    m_parsed = i;
    if (selfClosing) {
        if (name == "VOUCHER")
            closeVoucher();
        if (m_open.empty())
            m_rootClosed = true;
    } else {
        m_open.emplace_back(name);
    }
    return true;
}

void VoucherStubReader::closeVoucher()
{
    const std::string_view guid = detail::trim(m_fieldText[0]);
    if (!guid.empty()) {
        m_stubs.add(guid, detail::integerOrZero(detail::trim(m_fieldText[1])), isoFromTally(m_fieldText[2]));
    }
    m_voucherDepth = 0;
    m_field = -1;
}

} // namespace tally_xml
} // namespace veltrix
