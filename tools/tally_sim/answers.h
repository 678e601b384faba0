#pragma once

// The answers of the stand-in TallyPrime, as UTF-8 text: the running text,
// TallyPrime's error forms, collection exports and import results. Encoding to
// the wire form happens later (encodeAnswer).

#include "tally_sim/books.h"
#include "tally_sim/request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::tally_sim {

std::string runningAnswer();
// <RESPONSE>Unknown Request, cannot be processed</RESPONSE>, or another text.
std::string responseAnswer(std::string_view text);
std::string unknownRequestAnswer();
// The error TallyPrime gives when SVCURRENTCOMPANY names no open company.
std::string companyErrorAnswer(std::string_view company);

// Answers a collection export against the books. `release` is the text of the
// release probe. Writes into `out` (cleared first) to let callers reuse memory.
void writeExportAnswer(const Books &books, const ExportRequest &request, std::string_view release, std::string &out);

// A voucher export picked apart, so that the server can answer it from
// fragments it keeps: exportHead(), then each voucher's fragment in the order
// of `slots`, then exportTail() is exactly what writeExportAnswer writes.
struct VoucherExport {
    const Company *company = nullptr;
    std::uint64_t fields = 0;
    std::vector<std::uint32_t> slots;
};
// Set for a Voucher collection of an open company; nullopt for anything else.
std::optional<VoucherExport> selectVouchers(const Books &books, const ExportRequest &request);
// One voucher's element as it stands in the answer (UTF-8, appended to `out`).
void writeVoucherFragment(const Company &company, const Voucher &voucher, std::uint64_t fields, std::string &out);
std::string exportHead();
std::string_view exportTail();

struct ImportCounts {
    int created = 0;
    int altered = 0;
    int deleted = 0;
    int cancelled = 0;
    int errors = 0;
    int exceptions = 0;
    int ignored = 0;
    int combined = 0;
    std::int64_t lastVoucherId = 0;
    std::int64_t lastMasterId = 0;
    std::vector<std::string> lineErrors;
};
std::string importAnswer(const ImportCounts &counts);

} // namespace veltrix::tally_sim
