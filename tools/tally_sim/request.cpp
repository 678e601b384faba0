/*
 * Turns the XML body of a request into a ParsedRequest. parseRequest refuses text that is not
 * acceptable XML, looks at TALLYREQUEST in the header and hands the envelope to readExport or
 * readImport. Those walk the tree with small helpers that match names without regard to case, and
 * they copy what they need into strings, because the pugixml document lives only as long as the
 * parseRequest call. A refused request comes back without a new kind, but often with a count key,
 * so it can still be counted. Voucher fields stay text here; their meaning is checked when the
 * import is applied.
 */
#include "tally_sim/request.h"

#include <pugixml.hpp>

#include <cctype>
#include <map>

namespace veltrix::tally_sim {

namespace {

// Returns the first matching element, or a null node. pugixml lets a null node be searched like an
// empty one, so lookups can be chained without a check at each step.
pugi::xml_node child(pugi::xml_node node, std::string_view name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && equalsNoCase(c.name(), name))
            return c;
    }
    return {};
}

// Visits direct children only, in document order, and calls nothing for a null node.
template <typename Fn>
void forChildren(pugi::xml_node node, std::string_view name, Fn &&fn)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && equalsNoCase(c.name(), name))
            fn(c);
    }
}

pugi::xml_node path(pugi::xml_node node, std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names) {
        node = child(node, n);
        if (!node)
            return {};
    }
    return node;
}

// Joins the text of nested elements too, so `<A>x<B>y</B></A>` gives "xy". CDATA counts as text,
// while comments are passed over.
void appendInner(pugi::xml_node node, std::string &out)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += c.value();
        else if (c.type() == pugi::node_element)
            appendInner(c, out);
    }
}

std::string inner(pugi::xml_node node)
{
    std::string out;
    if (node)
        appendInner(node, out);
    return out;
}

// Gives an empty string both for a missing child and for an empty one. Where that difference
// matters, the callers look at the node itself.
std::string childText(pugi::xml_node node, std::string_view name)
{
    return std::string(trim(inner(child(node, name))));
}

std::string attr(pugi::xml_node node, std::string_view name)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (equalsNoCase(a.name(), name))
            return std::string(trim(a.value()));
    }
    return {};
}

std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= lets the loop run once more after a trailing comma, where substr at the very end is
    // valid and gives an empty part. "Name, ,Parent," yields "Name" and "Parent".
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part = trim(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!part.empty())
            out.emplace_back(part);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// Drops spaces and ignores case, so "stock item" becomes "StockItem". The fixed spelling matters
// because readExport later compares the type with "Voucher" exactly.
std::optional<std::string> normaliseType(std::string_view type)
{
    std::string compact;
    for (char c : type) {
        if (c != ' ')
            compact += c;
    }
    for (std::string_view known : {"Company", "Group", "Ledger", "StockItem", "VoucherType", "Voucher"}) {
        if (equalsNoCase(compact, known))
            return std::string(known);
    }
    return std::nullopt;
}

// The cast is needed because isalnum is undefined for negative values, which bytes of non-ASCII
// text can be.
bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Returns nothing for a request it cannot answer. `countKey` is filled in as soon as the ID is
// known, so the caller has a key for refused requests too.
std::optional<ExportRequest> readExport(pugi::xml_node envelope, std::string &countKey)
{
    pugi::xml_node header = child(envelope, "HEADER");
    if (!equalsNoCase(childText(header, "TYPE"), "Collection"))
        return std::nullopt;
    ExportRequest request;
    request.id = childText(header, "ID");
    countKey = request.id.empty() ? "unknown" : request.id;
    if (request.id.empty())
        return std::nullopt;

    pugi::xml_node desc = path(envelope, {"BODY", "DESC"});
    pugi::xml_node vars = child(desc, "STATICVARIABLES");
    // These variables stay unset when their element is missing, which is not the same as a company
    // sent with an empty name.
    if (pugi::xml_node company = child(vars, "SVCURRENTCOMPANY"))
        request.company = std::string(trim(inner(company)));
    if (pugi::xml_node from = child(vars, "SVFROMDATE"))
        request.from = parseDate(inner(from));
    if (pugi::xml_node to = child(vars, "SVTODATE"))
        request.to = parseDate(inner(to));

    pugi::xml_node message = path(desc, {"TDL", "TDLMESSAGE"});
    pugi::xml_node collection;
    // If several collections carry the requested ID as their name, the first one counts.
    forChildren(message, "COLLECTION", [&](pugi::xml_node c) {
        if (!collection && equalsNoCase(attr(c, "NAME"), request.id))
            collection = c;
    });
    if (!collection)
        return std::nullopt; // no such collection defined: TallyPrime knows no built-in one of ours

    // Formulas are gathered before the filters are read, since a filter only names one. Keys are
    // lower case to match without regard to case, and a repeated name replaces the earlier
    // formula.
    std::map<std::string, std::string> formulas;
    forChildren(message, "SYSTEM", [&](pugi::xml_node s) {
        if (equalsNoCase(attr(s, "TYPE"), "Formulae"))
            formulas[lower(attr(s, "NAME"))] = inner(s);
    });

    // A collection built on OBJECTS is accepted only as the release probe: the named object must
    // be defined in the same message and hold nothing but the version expression.
    if (pugi::xml_node objects = child(collection, "OBJECTS")) {
        request.objects = true;
        request.objectName = std::string(trim(inner(objects)));
        pugi::xml_node object;
        forChildren(message, "OBJECT", [&](pugi::xml_node o) {
            if (!object && equalsNoCase(attr(o, "NAME"), request.objectName))
                object = o;
        });
        if (!object)
            return std::nullopt;
        forChildren(object, "LOCALFORMULA", [&](pugi::xml_node f) {
            const std::string text = inner(f);
            // Split at the first colon, so "Rel: @@VersionReleaseString" gives the name "Rel" and
            // the expression after it. A formula without a colon is skipped.
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos)
                return;
            request.localFormulas.emplace_back(std::string(trim(std::string_view(text).substr(0, colon))),
                                               std::string(trim(std::string_view(text).substr(colon + 1))));
        });
        if (request.localFormulas.empty())
            return std::nullopt;
        for (const auto &[name, expression] : request.localFormulas) {
            if (!equalsNoCase(expression, "@@VersionReleaseString"))
                return std::nullopt;
        }
        // Set only once the probe is accepted; a refused one stays counted under its collection
        // ID.
        countKey = "version";
        return request;
    }

    auto type = normaliseType(childText(collection, "TYPE"));
    if (!type)
        return std::nullopt;
    request.type = *type;
    // Several FETCH elements add up to one list, and the names are put in upper case so that later
    // code sees one spelling.
    forChildren(collection, "FETCH", [&](pugi::xml_node f) {
        for (std::string &name : splitList(inner(f)))
            request.fetch.push_back(upper(name));
    });
    // One filter that is undefined or not understood refuses the whole request, rather than
    // answering with rows that should have been filtered out. A flag is used because a return
    // inside the lambda would not leave readExport.
    bool unknownFilter = false;
    forChildren(collection, "FILTER", [&](pugi::xml_node f) {
        for (const std::string &name : splitList(inner(f))) {
            auto it = formulas.find(lower(name));
            std::optional<Formula> formula = it == formulas.end() ? std::nullopt : parseFormula(it->second);
            // A narration filter makes sense only for vouchers, so with another type it is treated
            // like an unknown one.
            if (!formula || (formula->kind == Formula::Kind::NarrationContains && request.type != "Voucher"))
                unknownFilter = true;
            else
                request.filters.push_back(*formula);
        }
    });
    if (unknownFilter)
        return std::nullopt;
    return request;
}

// Copies attributes and child elements as trimmed text and checks none of them. The has... flags
// record that an element was there at all.
ImportVoucher readVoucher(pugi::xml_node v)
{
    ImportVoucher out;
    out.action = attr(v, "ACTION");
    out.remoteId = attr(v, "REMOTEID");
    out.vchType = attr(v, "VCHTYPE");
    out.objView = attr(v, "OBJVIEW");
    out.dateAttr = attr(v, "DATE");
    out.tagName = attr(v, "TAGNAME");
    out.tagValue = attr(v, "TAGVALUE");
    // `present` is set even if the element is empty. build relies on this: an empty
    // PARTYLEDGERNAME clears the party of an altered voucher, while a missing one keeps it.
    auto text = [&](std::string_view name, std::string &target, bool *present) {
        pugi::xml_node node = child(v, name);
        if (present)
            *present = static_cast<bool>(node);
        if (node)
            target = std::string(trim(inner(node)));
    };
    text("DATE", out.date, &out.hasDate);
    text("VOUCHERTYPENAME", out.typeName, nullptr);
    text("VOUCHERNUMBER", out.number, &out.hasNumber);
    text("PARTYLEDGERNAME", out.party, &out.hasParty);
    text("REFERENCE", out.reference, &out.hasReference);
    text("ISCANCELLED", out.isCancelled, nullptr);
    text("ISOPTIONAL", out.isOptional, nullptr);
    text("ISINVOICE", out.isInvoice, nullptr);
    if (pugi::xml_node narration = child(v, "NARRATION")) {
        out.hasNarration = true;
        // Narrations keep their inner line breaks; only the ends are trimmed.
        out.narration = std::string(trim(inner(narration)));
    }
    auto readLine = [&](pugi::xml_node line) {
        ImportLedgerLine l;
        l.ledger = childText(line, "LEDGERNAME");
        l.amount = childText(line, "AMOUNT");
        l.deemedPositive = childText(line, "ISDEEMEDPOSITIVE");
        l.isParty = childText(line, "ISPARTYLEDGER");
        forChildren(line, "BILLALLOCATIONS.LIST", [&](pugi::xml_node b) {
            l.bills.push_back(ImportBill{childText(b, "NAME"), childText(b, "BILLTYPE"),
                                         childText(b, "BILLCREDITPERIOD"), childText(b, "AMOUNT")});
        });
        out.lines.push_back(std::move(l));
        // Tells build that entries were sent, so an alteration replaces the old ones.
        out.hasLedgerLists = true;
    };
    auto readStock = [&](pugi::xml_node line) {
        ImportStockLine s;
        s.item = childText(line, "STOCKITEMNAME");
        s.rate = childText(line, "RATE");
        s.amount = childText(line, "AMOUNT");
        s.actualQty = childText(line, "ACTUALQTY");
        s.billedQty = childText(line, "BILLEDQTY");
        s.deemedPositive = childText(line, "ISDEEMEDPOSITIVE");
        forChildren(line, "ACCOUNTINGALLOCATIONS.LIST", [&](pugi::xml_node a) {
            s.allocations.push_back(ImportAllocation{childText(a, "LEDGERNAME"), childText(a, "AMOUNT")});
        });
        out.stock.push_back(std::move(s));
        out.hasStockLists = true;
    };
    // Both spellings of each list are accepted, in document order.
    for (pugi::xml_node c = v.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (equalsNoCase(c.name(), "ALLLEDGERENTRIES.LIST") || equalsNoCase(c.name(), "LEDGERENTRIES.LIST"))
            readLine(c);
        else if (equalsNoCase(c.name(), "ALLINVENTORYENTRIES.LIST") || equalsNoCase(c.name(), "INVENTORYENTRIES.LIST"))
            readStock(c);
    }
    return out;
}

std::optional<ImportRequest> readImport(pugi::xml_node envelope)
{
    pugi::xml_node importData = path(envelope, {"BODY", "IMPORTDATA"});
    pugi::xml_node desc = child(importData, "REQUESTDESC");
    ImportRequest request;
    request.reportName = childText(desc, "REPORTNAME");
    // Only voucher imports are understood; any other report name is refused.
    if (!equalsNoCase(request.reportName, "Vouchers"))
        return std::nullopt;
    if (pugi::xml_node company = path(desc, {"STATICVARIABLES", "SVCURRENTCOMPANY"}))
        request.company = std::string(trim(inner(company)));
    pugi::xml_node data = child(importData, "REQUESTDATA");
    // Vouchers may be spread over several TALLYMESSAGE elements and end up in one list in document
    // order. An import without vouchers is still a valid request.
    forChildren(data, "TALLYMESSAGE", [&](pugi::xml_node message) {
        forChildren(message, "VOUCHER", [&](pugi::xml_node v) { request.vouchers.push_back(readVoucher(v)); });
    });
    return request;
}

} // namespace

// Understands two forms. `$AlterID > 120` becomes AlterIdAbove with 120, and `$Narration Contains
// "rent"` becomes NarrationContains with the text between the quotes. Anything else gives nothing.
std::optional<Formula> parseFormula(std::string_view text)
{
    std::string_view s = trim(text);
    if (s.empty() || s.front() != '$')
        return std::nullopt;
    s.remove_prefix(1);
    std::size_t n = 0;
    // The method name ends at the first character that is not a letter or digit, so `$AlterID>5`
    // works without spaces.
    while (n < s.size() && isWordChar(s[n]))
        ++n;
    const std::string_view method = s.substr(0, n);
    s = trim(s.substr(n));
    if (equalsNoCase(method, "AlterID")) {
        // Refuses >= because the formula kind means strictly above; taking it as > would lose the
        // voucher at the bound itself.
        if (s.empty() || s.front() != '>' || (s.size() > 1 && s[1] == '='))
            return std::nullopt;
        s = trim(s.substr(1));
        // Eighteen digits always fit in a 64-bit integer, so the loop below cannot overflow.
        if (s.empty() || s.size() > 18)
            return std::nullopt;
        std::int64_t value = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return Formula{Formula::Kind::AlterIdAbove, value, {}};
    }
    if (equalsNoCase(method, "Narration")) {
        if (s.size() < 8 || !equalsNoCase(s.substr(0, 8), "Contains"))
            return std::nullopt;
        s = trim(s.substr(8));
        // The length check keeps a single quote mark from serving as both the opening and the
        // closing one.
        if (s.size() < 2 || s.front() != '"' || s.back() != '"')
            return std::nullopt;
        return Formula{Formula::Kind::NarrationContains, 0, std::string(s.substr(1, s.size() - 2))};
    }
    return std::nullopt;
}

ParsedRequest parseRequest(std::string_view body)
{
    ParsedRequest out;
    // TallyPrime's XML reader, like any conforming one, refuses a request that
    // holds a raw C0 control character other than tab, line feed and carriage
    // return; pugixml would take it.
    for (const char c : body) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and UTF-8
        // text would be refused.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return out;
    }
    pugi::xml_document doc;
    // The encoding is fixed to UTF-8 instead of being detected, so the caller must convert a
    // UTF-16 body first; its zero bytes would already fail the check above.
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8))
        return out;
    pugi::xml_node envelope = doc.document_element();
    if (!equalsNoCase(envelope.name(), "ENVELOPE"))
        return out;
    const std::string tallyRequest = childText(child(envelope, "HEADER"), "TALLYREQUEST");
    if (equalsNoCase(tallyRequest, "Export") || equalsNoCase(tallyRequest, "Export Data")) {
        std::string key = "unknown";
        auto request = readExport(envelope, key);
        // Copied before the result is looked at, so that a refused export keeps its key.
        out.countKey = key;
        if (request) {
            out.kind = ParsedRequest::Kind::Export;
            out.exportRequest = std::move(*request);
        }
        return out;
    }
    if (equalsNoCase(tallyRequest, "Import") || equalsNoCase(tallyRequest, "Import Data")) {
        out.countKey = "import";
        auto request = readImport(envelope);
        if (!request)
            return out;
        // Counts as "cancel" only if there is at least one voucher and every one has the action
        // Cancel. A mix of cancel and create counts as "import".
        bool allCancel = !request->vouchers.empty();
        for (const ImportVoucher &v : request->vouchers)
            allCancel = allCancel && equalsNoCase(v.action, "Cancel");
        out.countKey = allCancel ? "cancel" : "import";
        out.kind = ParsedRequest::Kind::Import;
        out.importRequest = std::move(*request);
        return out;
    }
    return out;
}

} // namespace veltrix::tally_sim
