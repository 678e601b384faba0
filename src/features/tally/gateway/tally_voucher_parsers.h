#pragma once

// Readers of TallyPrime's voucher exports: the light list of every voucher's
// identity, alteration id and date, and full vouchers with their ledger lines,
// bill allocations and stock lines. Amounts come out debit positive; stock
// lines carry sizes only.

#include "data/models/tally.h"
#include "features/tally/gateway/tally_master_parsers.h"
#include "features/tally/gateway/tally_xml.h"

#include <vector>

namespace veltrix::tally_xml {

// Every VOUCHER with a GUID; a date that is not YYYYMMDD reads as null.
std::vector<TallyVoucherStub> parseVoucherStubs(const TallyDocument &document);

// Every VOUCHER with a GUID and a readable date, in document order.
// `voucherTypes` maps each voucher type to its parent type (parseParents with
// "VOUCHERTYPE").
std::vector<TallyVoucher> parseVouchers(const TallyDocument &document, const ParentMap &voucherTypes);

} // namespace veltrix::tally_xml
