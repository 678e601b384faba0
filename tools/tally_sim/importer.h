#pragma once

// Applying an import of vouchers to the books the way TallyPrime does: create,
// alter (found by REMOTEID, the voucher's GUID), cancel and delete (found by
// type, date and number), each voucher checked first (voucher type, date,
// ledgers, stock items, units, balance). A voucher that fails changes nothing
// and adds a line error; the others still go in.

#include "tally_sim/answers.h"
#include "tally_sim/books.h"
#include "tally_sim/request.h"

namespace veltrix::tally_sim {

ImportCounts applyImport(Books &books, const ImportRequest &request);

} // namespace veltrix::tally_sim
