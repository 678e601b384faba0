#pragma once

// Large TallyPrime export answers for the benchmarks, shaped like the real ones:
// pretty-printed with CR LF, TYPE attributes on fields, the header block of
// object counts, UTF-16LE with a byte-order mark.

#include <string>

namespace veltrix::bench {

// `count` sales vouchers, each with five ledger lines (one carrying a bill
// allocation) and two stock lines with their accounting allocations. UTF-8.
std::string voucherExport(int count);

// `count` ledgers with contact data, GST registration, mailing details and an
// opening bill. UTF-8.
std::string ledgerExport(int count);

// The same text as TallyPrime sends it: UTF-16LE after a byte-order mark.
std::string toUtf16le(const std::string &utf8);

} // namespace veltrix::bench
