/*
 * Turns parser results into JSON values and JSON text. The toJson overloads build one value per
 * record, dumpJson writes a whole value indented, and JsonArrayWriter streams a list: its
 * constructor writes the opening bracket, add is called per element, and finish must come last to
 * close the array.
 */
#include "tally_json.h"

#include <map>

namespace veltrixctl {

namespace {

Json orNull(const std::optional<std::string> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// With the library's default handler, dump throws on text that is not UTF-8.
constexpr auto kReplace = Json::error_handler_t::replace;

} // namespace

Json toJson(const veltrix::TallyCompanyInfo &company)
{
    Json json;
    json["name"] = company.name;
    json["guid"] = company.guid;
    json["booksFrom"] = orNull(company.booksFrom);
    json["dataPath"] = orNull(company.dataPath);
    json["altMstId"] = company.altMstId;
    json["altVchId"] = company.altVchId;
    return json;
}

Json toJson(const veltrix::TallyVoucherStub &stub)
{
    Json json;
    json["guid"] = stub.guid;
    json["alterId"] = stub.alterId;
    json["date"] = orNull(stub.date);
    return json;
}

Json toJson(const veltrix::TallyImportResult &result)
{
    Json json;
    json["created"] = result.created;
    json["altered"] = result.altered;
    json["cancelled"] = result.cancelled;
    json["errors"] = result.errors;
    json["exceptions"] = result.exceptions;
    json["lastVchId"] = orNull(result.lastVchId);
    json["lineErrors"] = result.lineErrors;
    return json;
}

Json toJson(const veltrix::tally_xml::ParentMap &parents)
{
    // Json keeps insertion order, so this sorted copy decides the order. Starting from an object
    // makes an empty map give {} rather than null.
    const std::map<std::string, std::string> sorted(parents.begin(), parents.end());
    Json json = Json::object();
    for (const auto &[name, parent] : sorted)
        json[name] = parent;
    return json;
}

std::string dumpJson(const Json &json)
{
    return json.dump(2, ' ', false, kReplace);
}

void JsonArrayWriter::add(const Json &element)
{
    m_out << (m_empty ? "\n  " : ",\n  ") << element.dump(-1, ' ', false, kReplace);
    m_empty = false;
}

void JsonArrayWriter::finish()
{
    // Without elements the text is "[]" on one line.
    m_out << (m_empty ? "]\n" : "\n]\n");
}

} // namespace veltrixctl
