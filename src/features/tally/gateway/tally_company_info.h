#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrix {

// A company open in TallyPrime, as the companies probe reads it. `guid` is the
// company's key everywhere in the connector.
struct TallyCompanyInfo {
    std::string name;
    std::string guid;
    std::optional<std::string> booksFrom; // YYYY-MM-DD
    std::optional<std::string> dataPath;
    std::int64_t altMstId = 0;
    std::int64_t altVchId = 0;

    bool operator==(const TallyCompanyInfo &) const = default;
};

} // namespace veltrix
