#pragma once

// JSON for what the parsers return. Records that have a JSON form of their own
// use it (toJson); the others are written as objects of their fields under
// their own names, nulls included.

#include "data/models/tally.h"
#include "features/tally/gateway/tally_company_info.h"
#include "features/tally/gateway/tally_master_parsers.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <vector>

namespace veltrixctl {

using Json = nlohmann::ordered_json;

Json toJson(const veltrix::TallyCompanyInfo &company);
Json toJson(const veltrix::TallyVoucherStub &stub);
Json toJson(const veltrix::TallyImportResult &result);
// An object of name to parent, the names in byte order so the output is stable.
Json toJson(const veltrix::tally_xml::ParentMap &parents);

template <typename Record>
Json toJsonArray(const std::vector<Record> &records)
{
    Json array = Json::array();
    for (const Record &record : records) {
        if constexpr (requires { record.toJson(); })
            array.push_back(record.toJson());
        else
            array.push_back(toJson(record));
    }
    return array;
}

// Indented, with text that is not UTF-8 replaced rather than failing.
std::string dumpJson(const Json &json);

// Writes a JSON array one element a line: big lists stay readable and are
// written without holding their whole text.
class JsonArrayWriter {
public:
    explicit JsonArrayWriter(std::ostream &out) : m_out(out) { m_out << '['; }
    void add(const Json &element);
    void finish();

private:
    std::ostream &m_out;
    bool m_empty = true;
};

} // namespace veltrixctl
