#pragma once

// The text side of every TallyPrime conversation. Here: the collection export
// envelope, the probes, and the small text helpers that every request builder
// shares. Answers are decoded in tally_decoder.h, parsed in tally_document.h
// and read with tally_readers.h; this header brings them all. Pure functions,
// no Qt.

#include "features/tally/gateway/tally_company_info.h"
#include "features/tally/gateway/tally_decoder.h"
#include "features/tally/gateway/tally_document.h"
#include "features/tally/gateway/tally_exception.h"
#include "features/tally/gateway/tally_readers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::tally_xml {

struct CollectionOptions {
    std::optional<std::string> company; // SVCURRENTCOMPANY, escaped
    std::optional<std::string> from; // YYYY-MM-DD
    std::optional<std::string> to; // YYYY-MM-DD
    std::optional<std::int64_t> alteredAfter; // adds the KivChanged filter
};

// The one-line export request of a TDL collection. `collection` is both the
// request ID and the collection's NAME; fetch names, collection and type are
// fixed texts of the program and are not escaped.
std::string collectionRequest(const std::vector<std::string> &fetch, std::string_view collection, std::string_view type,
                              const CollectionOptions &options = {});

std::string companiesRequest();
std::string versionRequest();

std::vector<TallyCompanyInfo> parseCompanies(const TallyDocument &document);
std::optional<std::string> parseVersion(const TallyDocument &document);

// Text for an element or attribute of a request: &, <, > and " escaped, the C0
// control characters other than tab, line feed and carriage return dropped.
std::string esc(std::string_view s);
std::string tallyDate(std::string_view isoDate);
std::optional<std::string> isoFromTally(std::string_view s);

} // namespace veltrix::tally_xml
