/*
 * Writes the XML that creates, alters, cancels or looks up a voucher, and reads what TallyPrime
 * answers. Both import builders put a bracketed marker into the narration and wrap their VOUCHER
 * element in importEnvelope; findByMarkerRequest later searches narrations for that marker, and
 * parseFoundByMarker reads the tree that comes back. Import answers are scanned as plain text
 * instead: isWholeImportAnswer tells whether one arrived complete, and parseImportResult takes the
 * errors and counters from it. No state is kept between calls.
 */
#include "features/tally/gateway/tally_import.h"

#include "features/tally/gateway/tally_numbers.h"
#include "features/tally/gateway/tally_readers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace veltrix::tally_xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;

using detail::textOf;

// The amount with exactly two decimals; halves away from zero, as the service
// rounds, and no minus sign on a zero.
std::string amt(double x)
{
    // Infinity and NaN have no decimal form that could stand in an AMOUNT.
    if (!std::isfinite(x))
        return "0.00";
    // Large enough for the longest double in fixed form: 309 digits, a sign, a point and two
    // decimals.
    char buffer[400];
    std::string out;
    // Only multiples of 1/8 with an odd numerator lie exactly halfway between
    // two cents; printf-style formatting would round those to even.
    const double eighths = x * 8;
    // 0.125 is 1 eighth, an odd count, so llround(12.5) gives 13 cents and "0.13", where to_chars
    // would give "0.12". 2.675 is stored slightly below its written value and is no multiple of
    // 1/8, so it goes to to_chars and becomes "2.67".
    if (std::fabs(x) < 1e15 && eighths == std::trunc(eighths) && std::fmod(eighths, 2.0) != 0) {
        const long long cents = std::llround(x * 100);
        const long long whole = std::llabs(cents) / 100;
        const long long rest = std::llabs(cents) % 100;
        // The sign is written apart from the digits because the whole part of -0.13 is 0, which
        // would lose it.
        out = cents < 0 ? "-" : "";
        out += std::to_string(whole);
        out += rest < 10 ? ".0" : ".";
        out += std::to_string(rest);
    } else {
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
        out.assign(buffer, ec == std::errc() ? end : buffer);
    }
    // Reached by tiny negatives such as -0.001, and by a zero amount that a caller has negated to
    // -0.0.
    if (out == "-0.00")
        out = "0.00";
    return out;
}

// A quantity as a whole number when it has no fraction (10, not 10.0), else in
// the shortest form that reads back the same (2.5).
std::string quantityText(double q)
{
    if (!std::isfinite(q) || q == 0)
        return "0";
    char buffer[400];
    // Fixed format without a precision gives the shortest exact digits and no exponent, which a
    // very large quantity could otherwise get.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, q, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Writes the content as it stands: text from a voucher must go through esc first, while numbers
// and fixed words need not. The same holds for attribute below.
void element(std::string &out, std::string_view tag, std::string_view content)
{
    out += '<';
    out += tag;
    out += '>';
    out += content;
    out += "</";
    out += tag;
    out += '>';
}

void attribute(std::string &out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

// An empty string counts as absent, so optional fields are left out rather than sent as empty
// elements.
bool present(const std::optional<std::string> &text)
{
    return text && !text->empty();
}

// "Paid in cash" with marker "ab12" gives "Paid in cash [ab12]"; a missing or blank narration
// gives "[ab12]". The result is not escaped yet, so callers pass it through esc as a whole.
std::string narrationText(const TallyOutboxVoucher &voucher, std::string_view marker)
{
    const std::string_view narration = detail::trim(voucher.narration ? *voucher.narration : std::string_view());
    std::string text;
    if (!narration.empty()) {
        text += narration;
        text += ' ';
    }
    text += '[';
    text += marker;
    text += ']';
    return text;
}

// The company is plain text and is escaped here; voucherElement is finished XML and goes in
// unchanged.
std::string importEnvelope(std::string_view company, std::string_view voucherElement)
{
    std::string r;
    r.reserve(voucherElement.size() + 320);
    r += "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
         "<REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>";
    r += esc(company);
    r += "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";
    r += voucherElement;
    r += "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
    return r;
}

std::string bills(const std::vector<TallyOutboxBill> &list)
{
    std::string out;
    for (const TallyOutboxBill &bill : list) {
        out += "<BILLALLOCATIONS.LIST>";
        element(out, "NAME", esc(bill.name));
        element(out, "BILLTYPE", esc(bill.type));
        if (bill.creditDays)
            element(out, "BILLCREDITPERIOD", std::to_string(*bill.creditDays) + " Days");
        // The sign is turned as for the ledger entry that holds the bill, so both must change
        // together.
        element(out, "AMOUNT", amt(-bill.amount));
        out += "</BILLALLOCATIONS.LIST>";
    }
    return out;
}

// ---- Reading the import answer ----

std::size_t skipSpaces(std::string_view s, std::size_t i)
{
    while (i < s.size()) {
        // A blank may be longer than one byte, so the position advances by its length.
        const std::size_t len = detail::patternSpaceAt(s, i);
        if (len == 0)
            break;
        i += len;
    }
    return i;
}

// One pass into a new string: replaced text is not searched again. `from` must not be empty, or
// the search would find the same position forever.
void replaceAll(std::string &text, std::string_view from, std::string_view to)
{
    if (text.find(from) == npos)
        return;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out += to;
    }
    out.append(text, pos);
    text = std::move(out);
}

std::string lineErrorText(std::string_view raw)
{
    std::string text(detail::trim(raw));
    replaceAll(text, "&apos;", "'");
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    // The ampersand comes last so that text is decoded only once: "&amp;lt;" must end as "&lt;",
    // and would become "<" if this ran first.
    replaceAll(text, "&amp;", "&");
    std::string collapsed;
    collapsed.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t len = detail::patternSpaceAt(text, i)) {
            // A whole run of blanks, line breaks included, becomes one space, which keeps the
            // message on one line.
            while (len) {
                i += len;
                len = detail::patternSpaceAt(text, i);
            }
            collapsed += ' ';
        } else {
            collapsed += text[i++];
        }
    }
    return collapsed;
}

// The digits of the first "<TAG>", blanks, digits (after an optional minus when
// `signedNumber`), blanks, "</TAG>" in the answer; empty when there is none.
std::string_view taggedNumber(std::string_view answer, std::string_view tag, bool signedNumber)
{
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    // The tag must match exactly, without attributes. "<CREATED> 1 </CREATED>" gives "1"; a match
    // holding no digits, or anything after them but blanks and the closing tag, is passed over and
    // the search goes on. The result points into the answer and must not outlive it.
    for (std::size_t at = answer.find(open); at != npos; at = answer.find(open, at + 1)) {
        std::size_t i = skipSpaces(answer, at + open.size());
        const std::size_t start = i;
        if (signedNumber && i < answer.size() && answer[i] == '-')
            ++i;
        const std::size_t digitsStart = i;
        while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9')
            ++i;
        if (i == digitsStart)
            continue;
        const std::size_t end = i;
        i = skipSpaces(answer, i);
        if (answer.substr(i, close.size()) == close)
            return answer.substr(start, end - start);
    }
    return {};
}

std::int64_t counter(std::string_view answer, std::string_view tag)
{
    const std::string_view digits = taggedNumber(answer, tag, true);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A missing tag leaves no digits to convert and a number too large for 64 bits fails, so both
    // count as 0. Callers cannot tell an absent counter from a zero one.
    return ec == std::errc() ? value : 0;
}

} // namespace

std::string importVoucherRequest(std::string_view company, const TallyOutboxVoucher &voucher, std::string_view action,
                                 std::string_view marker, const std::optional<std::string> &targetGuid)
{
    // Any action other than exactly "alter" creates a voucher, and targetGuid is then ignored.
    const bool alter = action == "alter";
    const bool hasItems = !voucher.items.empty();
    std::string v;
    v.reserve(1024);
    v += "<VOUCHER";
    if (alter && targetGuid)
        attribute(v, "REMOTEID", esc(*targetGuid));
    attribute(v, "VCHTYPE", esc(voucher.voucherType));
    attribute(v, "ACTION", alter ? "Alter" : "Create");
    // Items decide first: a voucher with items gets the invoice view whatever its base type.
    // Without items, Journal and Contra carry no OBJVIEW at all.
    if (hasItems)
        attribute(v, "OBJVIEW", "Invoice Voucher View");
    else if (voucher.baseType != "Journal" && voucher.baseType != "Contra")
        attribute(v, "OBJVIEW", "Accounting Voucher View");
    v += '>';
    element(v, "DATE", esc(tallyDate(voucher.date)));
    element(v, "VOUCHERTYPENAME", esc(voucher.voucherType));
    if (present(voucher.number))
        element(v, "VOUCHERNUMBER", esc(*voucher.number));
    if (present(voucher.party))
        element(v, "PARTYLEDGERNAME", esc(*voucher.party));
    if (present(voucher.reference))
        element(v, "REFERENCE", esc(*voucher.reference));
    if (hasItems) {
        element(v, "PERSISTEDVIEW", "Invoice Voucher View");
        element(v, "ISINVOICE", "Yes");
    }
    element(v, "NARRATION", esc(narrationText(voucher, marker)));

    // The tag for ledger lines follows the same choice as the view: an invoice uses
    // LEDGERENTRIES.LIST, and every other voucher ALLLEDGERENTRIES.LIST.
    const std::string_view lineTag = hasItems ? "LEDGERENTRIES.LIST" : "ALLLEDGERENTRIES.LIST";
    for (const TallyOutboxEntry &entry : voucher.entries) {
        v += '<';
        v += lineTag;
        v += '>';
        element(v, "LEDGERNAME", esc(entry.ledger));
        // The flag and the amount have opposite signs: 1180 is sent as "Yes" with -1180.00, and
        // -1180 as "No" with 1180.00. Zero goes out as "No" with 0.00.
        element(v, "ISDEEMEDPOSITIVE", entry.amount > 0 ? "Yes" : "No");
        if (voucher.party && entry.ledger == *voucher.party)
            element(v, "ISPARTYLEDGER", "Yes");
        element(v, "AMOUNT", amt(-entry.amount));
        v += bills(entry.bills);
        v += "</";
        v += lineTag;
        v += '>';
    }

    // One side is chosen for the whole voucher. An item amount of 500 becomes "No" with 500.00 on
    // the credit side, else "Yes" with -500.00, matching the sign rule of the ledger lines.
    const bool credit = voucher.itemsCredit();
    const std::string_view deemedPositive = credit ? "No" : "Yes";
    for (const TallyOutboxItem &item : voucher.items) {
        const std::string amount = amt(credit ? item.amount : -item.amount);
        // Escaped once here and then used in the rate and both quantities, so it must not be
        // escaped again. With 10 of unit "Nos" at 50, the quantity is " 10 Nos" and the rate
        // "50.00/Nos".
        const std::string unit = esc(item.unit);
        const std::string qty = " " + quantityText(item.qty) + " " + unit;
        v += "<ALLINVENTORYENTRIES.LIST>";
        element(v, "STOCKITEMNAME", esc(item.item));
        element(v, "ISDEEMEDPOSITIVE", deemedPositive);
        element(v, "RATE", amt(item.rate) + "/" + unit);
        element(v, "AMOUNT", amount);
        element(v, "ACTUALQTY", qty);
        element(v, "BILLEDQTY", qty);
        // The item's full value is allocated to its one ledger, so amount and sign repeat those of
        // the item. Changing one without the other would unbalance them.
        v += "<ACCOUNTINGALLOCATIONS.LIST>";
        element(v, "LEDGERNAME", esc(item.ledger));
        element(v, "ISDEEMEDPOSITIVE", deemedPositive);
        element(v, "AMOUNT", amount);
        v += "</ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST>";
    }
    v += "</VOUCHER>";
    return importEnvelope(company, v);
}

std::string cancelVoucherRequest(std::string_view company, const TallyOutboxVoucher &voucher, std::string_view marker)
{
    std::string date;
    try {
        // The converted date holds only digits, hyphens and a month name, so it needs no escaping,
        // unlike the raw text used when conversion fails.
        date = tallyLongDate(voucher.date);
    } catch (const std::invalid_argument &) {
        // TallyPrime refuses the request with its own message, which reaches the
        // service as the outcome instead of the claim failing silently each time.
        date = esc(voucher.date);
    }
    // The voucher to cancel is named by its date, number and type in attributes, not by a GUID. A
    // missing number leaves TAGVALUE empty.
    std::string v = "<VOUCHER";
    attribute(v, "DATE", date);
    attribute(v, "TAGNAME", "Voucher Number");
    attribute(v, "TAGVALUE", voucher.number ? esc(*voucher.number) : std::string());
    attribute(v, "VCHTYPE", esc(voucher.voucherType));
    attribute(v, "ACTION", "Cancel");
    v += '>';
    element(v, "NARRATION", esc(narrationText(voucher, marker)));
    v += "</VOUCHER>";
    return importEnvelope(company, v);
}

std::string findByMarkerRequest(std::string_view company, std::string_view from, std::string_view to, std::string_view marker)
{
    CollectionOptions options;
    options.company = std::string(company);
    // The dates come from the service's voucher: escaped like every other text of it.
    options.from = esc(from);
    options.to = esc(to);
    std::string r = collectionRequest({"GUID", "MASTERID", "NARRATION", "ISCANCELLED"}, "KivMarker", "Voucher", options);
    // collectionRequest must have written a closing COLLECTION tag, because both insertions are
    // placed relative to it.
    static constexpr std::string_view kClose = "</COLLECTION>";
    const std::size_t close = r.find(kClose);
    // The later position is filled first, so `close` still points at the closing tag for the
    // second insertion. The FILTER ends up inside the collection and the formula right after it,
    // and the two must use the same name.
    r.insert(close + kClose.size(),
             "<SYSTEM TYPE=\"Formulae\" NAME=\"KivHasMarker\">$Narration Contains \"" + esc(marker) + "\"</SYSTEM>");
    r.insert(close, "<FILTER>KivHasMarker</FILTER>");
    return r;
}

// A quotation mark would end the quoted text in the search formula early, and a blank marker would
// not single out a voucher. findByMarkerRequest does not check this itself.
bool isSearchableMarker(std::string_view marker)
{
    return !detail::trim(marker).empty() && marker.find('"') == std::string_view::npos;
}

// "2024-04-05" becomes "5-Apr-2024", the day losing its leading zero. The month names are fixed
// here, so the result does not depend on the locale.
std::string tallyLongDate(std::string_view isoDate)
{
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto digitsAt = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) {
            if (isoDate[i] < '0' || isoDate[i] > '9')
                return false;
        }
        return true;
    };
    // The length is tested first because the later tests, digitsAt included, index without
    // checking bounds.
    if (isoDate.size() != 10 || isoDate[4] != '-' || isoDate[7] != '-' || !digitsAt(0, 4) || !digitsAt(5, 2)
        || !digitsAt(8, 2))
        throw std::invalid_argument("not a date of the form YYYY-MM-DD: " + std::string(isoDate));
    const int month = (isoDate[5] - '0') * 10 + (isoDate[6] - '0');
    if (month < 1 || month > 12)
        throw std::invalid_argument("no such month: " + std::string(isoDate));
    const int day = (isoDate[8] - '0') * 10 + (isoDate[9] - '0');
    return std::to_string(day) + "-" + kMonths[month - 1] + "-" + std::string(isoDate.substr(0, 4));
}

// Works on the text rather than through parseTally, which throws at the first LINEERROR and would
// lose the counters and any further errors.
TallyImportResult parseImportResult(std::string_view answer)
{
    static constexpr std::string_view kOpen = "<LINEERROR>";
    static constexpr std::string_view kClose = "</LINEERROR>";
    TallyImportResult result;
    for (std::size_t pos = 0, open; (open = answer.find(kOpen, pos)) != npos;) {
        const std::size_t start = open + kOpen.size();
        const std::size_t close = answer.find(kClose, start);
        if (close == npos)
            break; // no later error can close either
        std::string text = lineErrorText(answer.substr(start, close - start));
        // An error element with nothing but blanks in it is not reported.
        if (!text.empty())
            result.lineErrors.push_back(std::move(text));
        pos = close + kClose.size();
    }
    // An id of "0" names no voucher, so lastVchId stays unset, as it does when the tag is missing.
    if (const std::string_view id = taggedNumber(answer, "LASTVCHID", false); !id.empty() && id != "0")
        result.lastVchId = std::string(id);
    result.created = counter(answer, "CREATED");
    result.altered = counter(answer, "ALTERED");
    result.cancelled = counter(answer, "CANCELLED");
    result.errors = counter(answer, "ERRORS");
    result.exceptions = counter(answer, "EXCEPTIONS");
    return result;
}

// Compares only the two ends of the answer, so an answer cut off midway fails but the XML in
// between is not checked. "<ENVELOPE><BODY>" is not whole; "<ENVELOPE></ENVELOPE>" followed by
// line breaks or NUL bytes is.
bool isWholeImportAnswer(std::string_view answer)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (answer.substr(0, kBom.size()) == kBom)
        answer.remove_prefix(kBom.size());
    while (!answer.empty() && isSpace(answer.front()))
        answer.remove_prefix(1);
    while (!answer.empty() && isSpace(answer.back()))
        answer.remove_suffix(1);
    if (answer.substr(0, 5) == "<?xml") {
        const std::size_t end = answer.find("?>");
        // A declaration that never closes means the answer broke off inside it.
        if (end == npos)
            return false;
        answer.remove_prefix(end + 2);
        while (!answer.empty() && isSpace(answer.front()))
            answer.remove_prefix(1);
    }
    for (const std::string_view root : {std::string_view("ENVELOPE"), std::string_view("RESPONSE")}) {
        if (answer.size() < root.size() + 1 || answer[0] != '<' || answer.substr(1, root.size()) != root)
            continue;
        // The character after the name keeps "<ENVELOPES>" from passing as "<ENVELOPE>", while a
        // blank allows attributes. An answer that ends right after the name gets past this test
        // but then fails the one for the closing tag.
        const char after = answer.size() > root.size() + 1 ? answer[root.size() + 1] : '\0';
        if (after != '>' && !isSpace(after))
            continue;
        const std::string close = "</" + std::string(root) + ">";
        return answer.size() >= close.size() && answer.substr(answer.size() - close.size()) == close;
    }
    return false;
}

FoundByMarker parseFoundByMarker(const TallyDocument &document)
{
    FoundByMarker result;
    std::string scratch;
    detail::forEachNamed(document.document(), "VOUCHER", [&](pugi::xml_node voucher) {
        // Returning leaves only this callback, not the walk, so later vouchers are skipped one by
        // one and the first MASTERID found is kept. A voucher with only a GUID sets `found` and
        // lets the search continue.
        if (result.masterId)
            return;
        // Copied because the next textOf call is given the same scratch string and may overwrite
        // what this one returned.
        const std::string masterId(textOf(voucher.child("MASTERID"), scratch));
        if (masterId.empty() && textOf(voucher.child("GUID"), scratch).empty())
            return; // the answer header's count of vouchers
        result.found = true;
        if (!masterId.empty())
            result.masterId = masterId;
    });
    return result;
}

} // namespace veltrix::tally_xml
