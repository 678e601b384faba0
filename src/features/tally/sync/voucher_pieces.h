#pragma once

// Which date ranges of vouchers a sync asks TallyPrime for. The stubs read
// first give every changed voucher's date, so the sync knows how many vouchers
// each day holds before it exports any: it asks for runs of days that hold at
// most a budget of vouchers, so that no answer, and no pause to read it, grows
// with the size of the books.

#include <cstddef>
#include <string>
#include <vector>

namespace veltrix {

// The changed vouchers of one day.
struct VoucherDay {
    std::string date; // YYYY-MM-DD
    std::size_t vouchers = 0;
};

// One export: every day from `from` to `to` (YYYY-MM-DD, both included).
struct VoucherPiece {
    std::string from;
    std::string to;
    std::size_t vouchers = 0; // changed vouchers in it, as the stubs tell
    // The last piece of its month: the month's vouchers are all read once it is.
    bool endsMonth = false;

    bool operator==(const VoucherPiece &) const = default;
};

// `days` ascending by date, each day once. The pieces of one month cover it
// from its first to its last day without gap or overlap, as the whole month's
// export did; no piece crosses a month's end. A piece holds at most `budget`
// vouchers, except a single day holding more, which is a piece of its own.
// Months without a changed voucher get no piece.
std::vector<VoucherPiece> planVoucherPieces(const std::vector<VoucherDay> &days, std::size_t budget);

} // namespace veltrix
