#pragma once

// The collection exports that a company sync reads from TallyPrime. Each
// returns the one-line request text for the client's export; `company` is the
// company name exactly as TallyPrime reported it, dates are YYYY-MM-DD.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::tally_xml {

std::string groupsRequest(std::string_view company);
std::string ledgersRequest(std::string_view company);
// Balances and values as of `to`.
std::string stockItemsRequest(std::string_view company, std::string_view from, std::string_view to);
// Closing balance and value of every stock item as of `asOf`.
std::string stockValueRequest(std::string_view company, std::string_view from, std::string_view asOf);
std::string voucherTypesRequest(std::string_view company);
std::string voucherStubsRequest(std::string_view company, std::string_view from, std::string_view to);
// With alteredAfter, only vouchers whose AlterID is above it.
std::string vouchersRequest(std::string_view company, std::string_view from, std::string_view to,
                            std::optional<std::int64_t> alteredAfter);

} // namespace veltrix::tally_xml
