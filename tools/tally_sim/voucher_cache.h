#pragma once

// Vouchers already written out, kept encoded so that a large export is answered
// by gathering fragments instead of writing every voucher again. A fragment is
// reused while its voucher keeps its AlterID and the company's masters have not
// changed (a renamed ledger changes every voucher that names it); changes made
// through Company's methods move those counters, so nothing stale is served.
//
// Fragments are written one after another into large blocks rather than each
// into its own allocation: a first export of a big company writes a gigabyte,
// and fresh memory taken a page at a time cost more than writing the vouchers.
// Up to a budget they are kept; beyond it they are written for one answer into
// blocks used again for the next. An answer still being sent keeps the blocks
// it gathered from, even when a later change replaces their fragments.

#include "tally_sim/answers.h"
#include "tally_sim/http_wire.h"
#include "tally_sim/sim_text.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace veltrix::tally_sim {

using Fragment = SharedText;
class BlockPool;

class VoucherCache {
public:
    VoucherCache();
    ~VoucherCache();
    // The encoded fragments of the selected vouchers, in order; writes the
    // missing and stale ones. Call with the books at least read-locked.
    std::vector<Fragment> fragments(const VoucherExport &selection, AnswerEncoding encoding);
    void clear();

private:
    struct Entry {
        std::uint64_t company = 0;
        std::uint64_t fields = 0;
        AnswerEncoding encoding = AnswerEncoding::Utf16Le;
        std::int64_t masterGeneration = 0;
        std::vector<Fragment> bySlot;
        std::vector<std::int64_t> alterIds;
        std::uint64_t lastUse = 0;
        std::size_t liveBytes = 0; // of the fragments in bySlot
        std::size_t blockBytes = 0; // of the blocks they were written into
    };

    Entry &entryFor(const VoucherExport &selection, AnswerEncoding encoding);

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_clock = 0;
    std::shared_ptr<BlockPool> m_pool;
};

} // namespace veltrix::tally_sim
