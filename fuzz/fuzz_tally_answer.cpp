// Raw TallyPrime answer bytes through decoding, parsing and every parser of the
// sync and of the outbox delivery. Besides crashes it checks what the records
// promise: amounts finite, sizes not negative, texts within their caps.

#include "features/tally/gateway/tally_import.h"
#include "features/tally/gateway/tally_master_parsers.h"
#include "features/tally/gateway/tally_voucher_parsers.h"
#include "features/tally/gateway/tally_voucher_stubs.h"
#include "features/tally/gateway/tally_xml.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

using namespace veltrix;
using namespace veltrix::tally_xml;

namespace {

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// records the input as a crash.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Counts UTF-16 units straight from UTF-8: continuation bytes add nothing, a lead byte from 0xF0
// up adds 2 (a surrogate pair), any other byte 1. Characters of 2, 3 and 4 bytes, 9 bytes in all,
// give 1 + 1 + 2 = 4.
std::size_t utf16Length(const std::string &s)
{
    std::size_t units = 0;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

void checkCapped(const std::string &s, std::size_t limit)
{
    check(utf16Length(s) <= limit);
}
// An absent text passes, but a present one must not be empty: the parsers say "nothing" in one way
// only.
void checkCapped(const std::optional<std::string> &s, std::size_t limit)
{
    if (s) {
        check(!s->empty());
        checkCapped(*s, limit);
    }
}

// Looks at the shape only: 2024-99-99 passes.
bool isIsoDate(const std::string &s)
{
    return s.size() == 10 && s[4] == '-' && s[7] == '-';
}

// The parsed document as text, or the error it raised.
std::string outcome(const std::function<TallyDocument()> &read)
{
    // The error text is part of the result, so two ways of reading must also fail with the same
    // message. Another type of exception escapes and ends the run.
    try {
        const TallyDocument document = read();
        std::ostringstream out;
        document.document().print(out, "", pugi::format_raw);
        return out.str();
    } catch (const TallyException &e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::string text = decodeTally(bytes);
    // The faster ways of reading an answer read it the same.
    check(decodeTally(std::string(bytes)) == text);
    const std::string plain = outcome([&] { return parseTally(text); });
    check(outcome([&] { return parseTallyAnswer(std::string(bytes)); }) == plain);
    // Between 32 and 287 bytes, taken from the input's last byte so that the fuzzer can move the
    // cuts: a last byte of 16 gives 48.
    const std::size_t stretch = 32 + (size > 0 ? data[size - 1] : 0);
    check(outcome([&] { return detail::parseTallyAnswerInStretches(std::string(bytes), stretch); }) == plain);
    // As TallyClient reads it: in pieces, checked as they come.
    const std::size_t piece = 1 + (size > 1 ? data[size - 2] % 64 : 0);
    check(outcome([&] {
              TallyDecoder decoder;
              decoder.expect(size);
              // A piece is 1 to 64 bytes, never 0, or the loop would not advance. Ten bytes in
              // pieces of 4 arrive as 4, 4 and 2, since substr shortens the last one; cuts may
              // fall inside a character or a tag.
              for (std::size_t at = 0; at < size; at += piece)
                  decoder.feed(bytes.substr(at, piece));
              return decoder.finishDocument();
          })
          == plain);

    // The stubs as the sync reads them, in pieces as they arrive: the tree's
    // stubs exactly, or nothing (the answer is then read as a tree).
    std::optional<TallyVoucherStubList> streamed;
    {
        VoucherStubReader reader;
        reader.expect(size);
        for (std::size_t at = 0; at < size; at += piece)
            reader.feed(bytes.substr(at, piece));
        streamed = reader.finish();
    }

    std::optional<TallyDocument> document;
    try {
        // The last use of text, which is moved from here on.
        document.emplace(parseTally(std::move(text)));
    } catch (const TallyException &) {
        // Where the tree cannot be built, the stream reader must have given up too; nothing below
        // can run without a document.
        check(!streamed);
        return 0;
    }
    if (streamed) {
        const std::vector<TallyVoucherStub> fromTree = parseVoucherStubs(*document);
        // Compared first, so that the indexes below are within both lists.
        check(streamed->size() == fromTree.size());
        for (std::size_t i = 0; i < fromTree.size(); ++i) {
            check(streamed->guid(i) == fromTree[i].guid && streamed->alterId(i) == fromTree[i].alterId);
            check(streamed->date(i) == fromTree[i].date);
        }
    }

    parseCompanies(*document);
    parseVersion(*document);

    // Both maps come before the ledgers and vouchers, whose parsers take them as input.
    const ParentMap groups = parseParents(*document, "GROUP");
    const ParentMap voucherTypes = parseParents(*document, "VOUCHERTYPE");

    for (const TallyLedger &ledger : parseLedgers(*document, groups)) {
        check(!ledger.name.empty() && std::isfinite(ledger.openingBalance));
        // A ledger has both a parent and a primary group, or neither.
        check(ledger.parent.empty() == ledger.primaryGroup.empty());
        checkCapped(ledger.gstin, 20);
        checkCapped(ledger.phone, 60);
        checkCapped(ledger.email, 200);
        checkCapped(ledger.state, 80);
        checkCapped(ledger.address, 1000);
        checkCapped(ledger.pincode, 20);
        for (const TallyOpeningBill &bill : ledger.openingBills)
            check(!bill.name.empty() && std::isfinite(bill.amount) && (!bill.date || isIsoDate(*bill.date)));
    }

    for (const TallyStockItem &item : parseStockItems(*document)) {
        check(!item.name.empty());
        checkCapped(item.unit, 40);
        checkCapped(item.hsn, 20);
        check(std::isfinite(item.openingQty) && std::isfinite(item.openingValue));
        check(std::isfinite(item.closingQty) && std::isfinite(item.closingValue));
        check(!item.gstRate || std::isfinite(*item.gstRate));
    }
    check(std::isfinite(parseStockValue(*document)));

    // Checked on the tree's stubs, as the comparison above is skipped when nothing was streamed
    // and shows only that both agree.
    for (const TallyVoucherStub &stub : parseVoucherStubs(*document))
        check(!stub.guid.empty() && (!stub.date || isIsoDate(*stub.date)));

    for (const TallyVoucher &voucher : parseVouchers(*document, voucherTypes)) {
        check(!voucher.guid.empty() && isIsoDate(voucher.date));
        checkCapped(voucher.voucherType, 200);
        checkCapped(voucher.baseType, 60);
        checkCapped(voucher.number, 100);
        checkCapped(voucher.party, 200);
        checkCapped(voucher.reference, 200);
        checkCapped(voucher.narration, 4000);
        // Entry amounts may be negative, unlike those of the inventory lines below.
        for (const TallyEntry &entry : voucher.entries)
            check(!entry.ledger.empty() && std::isfinite(entry.amount));
        for (const TallyBillAllocation &bill : voucher.bills) {
            checkCapped(bill.name, 200);
            checkCapped(bill.type, 40);
            // A bill's type is required, while its name may be empty.
            check(!bill.type.empty() && std::isfinite(bill.amount));
        }
        for (const TallyInventoryLine &line : voucher.items) {
            check(!line.item.empty());
            checkCapped(line.unit, 40);
            // NaN fails these comparisons, but infinity passes them, so the next check is still
            // needed.
            check(line.qty >= 0 && line.rate >= 0 && line.amount >= 0);
            check(std::isfinite(line.qty) && std::isfinite(line.rate) && std::isfinite(line.amount));
        }
    }

    const FoundByMarker found = parseFoundByMarker(*document);
    // An id may come only with a match; a match without an id is allowed.
    check(found.found || !found.masterId);
    return 0;
}
