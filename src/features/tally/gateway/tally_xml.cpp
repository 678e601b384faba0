/*
 * Builds TallyPrime's XML export requests by appending to strings, and turns parsed answers into
 * company records and a version text. The company request goes through the general collection
 * builder, while the version request is one fixed literal, because its collection holds an object
 * with a formula instead of fetched fields. Outgoing company names pass through esc and outgoing
 * dates through tallyDate; isoFromTally turns dates in answers back into dashed form. The
 * functions share no state, so they can be called in any order.
 */
#include "features/tally/gateway/tally_xml.h"

#include "features/tally/gateway/tally_numbers.h"

#include <algorithm>

namespace veltrix::tally_xml {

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
    // Joins the names without a trailing comma: NAME and GUID become "NAME, GUID".
    for (std::size_t i = 0; i < fetch.size(); ++i) {
        if (i > 0)
            r += ", ";
        r += fetch[i];
    }
    r += "</FETCH>";
    // The filter only names a formula, which is defined after the collection closes; the two names
    // must stay identical.
    if (options.alteredAfter)
        r += "<FILTER>KivChanged</FILTER>";
    r += "</COLLECTION>";
    if (options.alteredAfter) {
        // The comparison is strict and its sign is escaped because it stands in XML text: with
        // alteredAfter 120, a record whose AlterID is 120 is left out and 121 is kept.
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
    detail::forEachNamed(document.document(), "COMPANY", [&](pugi::xml_node element) {
        TallyCompanyInfo info;
        info.name = detail::name(element);
        // An entry without a name is skipped whole, so the GUID fallback below has a name to use
        // and guid never ends up empty.
        if (info.name.empty())
            return;
        info.guid = detail::text(element, "GUID");
        if (info.guid.empty())
            info.guid = info.name;
        info.booksFrom = isoFromTally(detail::text(element, "BOOKSFROM"));
        // isoFromTally also gives null for text that is not eight digits, so a malformed BOOKSFROM
        // falls back just as a missing one does.
        if (!info.booksFrom)
            info.booksFrom = isoFromTally(detail::text(element, "STARTINGFROM"));
        if (auto path = detail::text(element, "DESTINATION"); !path.empty())
            info.dataPath = std::move(path);
        info.altMstId = detail::integerOrZero(detail::text(element, "ALTMSTID"));
        info.altVchId = detail::integerOrZero(detail::text(element, "ALTVCHID"));
        companies.push_back(std::move(info));
    });
    return companies;
}

std::optional<std::string> parseVersion(const TallyDocument &document)
{
    // The element is looked up in capitals, though versionRequest spells the formula KivRelease.
    const pugi::xml_node release = detail::firstDescendant(document.document(), "KIVRELEASE");
    if (!release)
        return std::nullopt;
    const std::string inner = detail::innerText(release);
    const std::string_view trimmed = detail::trim(inner);
    // Blank text counts as no version, so the product name is never returned alone.
    if (trimmed.empty())
        return std::nullopt;
    return "TallyPrime " + std::string(trimmed);
}

std::string esc(std::string_view s)
{
    std::string out;
    // The spare bytes let a few escapes fit without growing again: "A & B" goes from 5 to 9
    // characters, within the 13 reserved.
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
            // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char
            // is signed, and would be dropped as controls.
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
    // Digits keep their order, so 2024-04-01 becomes 20240401.
    for (const char c : isoDate) {
        if (c != '-')
            out += c;
    }
    return out;
}

std::optional<std::string> isoFromTally(std::string_view s)
{
    s = detail::trim(s);
    // Exactly eight digits are needed for the fixed cuts below: 20240401 splits into 2024, 04 and
    // 01. Month and day ranges are not checked here.
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::string iso;
    iso.reserve(10);
    iso.append(s.substr(0, 4)).append("-").append(s.substr(4, 2)).append("-").append(s.substr(6, 2));
    return iso;
}

} // namespace veltrix::tally_xml
