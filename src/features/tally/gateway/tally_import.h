#pragma once

// Writing vouchers made in the billing service into TallyPrime: the import
// requests that create, alter and cancel one, the export that finds one again by
// the marker in its narration, and the readers of TallyPrime's answers to both.

#include "data/models/tally.h"
#include "features/tally/gateway/tally_xml.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltrix::tally_xml {

// Creates the voucher, or alters the one whose GUID is `targetGuid` when
// `action` is "alter" (without a GUID TallyPrime matches it itself). The marker
// goes into the narration in square brackets.
std::string importVoucherRequest(std::string_view company, const TallyOutboxVoucher &voucher, std::string_view action,
                                 std::string_view marker, const std::optional<std::string> &targetGuid);

// Cancels the voucher of the same type, date and number.
std::string cancelVoucherRequest(std::string_view company, const TallyOutboxVoucher &voucher, std::string_view marker);

// The vouchers dated from..to whose narration contains the marker.
std::string findByMarkerRequest(std::string_view company, std::string_view from, std::string_view to, std::string_view marker);

// "2024-04-05" as "5-Apr-2024". Throws std::invalid_argument for a text that is
// not YYYY-MM-DD with a month from 01 to 12.
std::string tallyLongDate(std::string_view isoDate);

// Whether the find-by-marker export can look for this marker. A blank marker
// would match every narration, and a double quote would end the formula's text
// early and let the rest of the marker change what it selects: either way a
// voucher that never reached TallyPrime could be taken for found.
bool isSearchableMarker(std::string_view marker);

// TallyPrime's answer to an import, read without needing well-formed XML.
TallyImportResult parseImportResult(std::string_view answer);

// Whether the answer to an import is one TallyPrime wrote in full: an ENVELOPE
// or RESPONSE element from its start tag to its end tag. Anything else (a cut
// answer, an HTML page, noise) says nothing about whether the voucher was
// written, even when it holds no counters.
bool isWholeImportAnswer(std::string_view answer);

// What the find-by-marker export found.
struct FoundByMarker {
    bool found = false;
    std::optional<std::string> masterId; // of the first found voucher that has one

    bool operator==(const FoundByMarker &) const = default;
};

// Only a VOUCHER with a non-empty GUID or MASTERID child counts as found: the
// answer's header also holds an element VOUCHER, with the number of vouchers.
FoundByMarker parseFoundByMarker(const TallyDocument &document);

} // namespace veltrix::tally_xml
