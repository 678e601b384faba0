#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A first sync uploads 100,000 vouchers in batches of 200. Building a JSON tree of every
// batch only to store each voucher's text again costs more than the database does, so
// the upload body is checked and split in one pass instead: each voucher is kept as the
// exact text that was received, and only the few members the store indexes are decoded.
namespace veltrix::service_sim {

struct RawVoucher {
    std::string_view text; // the element exactly as received
    bool isObject = false;
    std::optional<std::string> guid; // set when "guid" is a string
    bool dateValid = true; // "date" absent, null or a string
    std::optional<std::string> date; // set when "date" is a string
    std::int64_t alterId = 0; // "alterId" when it is a number (fraction dropped), else 0
};

struct UploadScan {
    bool validJson = false; // false: the body is not JSON at all
    bool hasVouchers = false; // the body is an object with a "vouchers" array
    std::vector<RawVoucher> vouchers;
};

// Checks that `body` is one valid JSON text (as strictly as nlohmann::json::accept: UTF-8,
// no lone surrogates, no trailing commas or garbage) and picks out the "vouchers" array
// of a top-level object. The views point into `body`.
UploadScan scanVoucherUpload(std::string_view body);

} // namespace veltrix::service_sim
