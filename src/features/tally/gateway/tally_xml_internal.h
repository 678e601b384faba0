#pragma once

// What the gateway's decoding and parsing files share and their callers need
// not see.

#include "features/tally/gateway/tally_document.h"

#include <string>

namespace veltrix::tally_xml::detail {

// Parses text that the scrubber has been over, `mayReport` as it found, and
// raises TallyPrime's own error reports.
TallyDocument parseScrubbed(std::string text, bool mayReport);

} // namespace veltrix::tally_xml::detail
