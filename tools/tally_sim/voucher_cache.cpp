#include "tally_sim/voucher_cache.h"

#include <algorithm>
#include <thread>

namespace veltrix::tally_sim {

namespace {

// Field sets kept at once (full vouchers, stubs, marker search, ...).
constexpr std::size_t kMaxEntries = 6;

} // namespace

VoucherCache::Entry &VoucherCache::entryFor(const VoucherExport &selection, AnswerEncoding encoding)
{
    const Company &c = *selection.company;
    for (Entry &e : m_entries) {
        if (e.company == c.serial && e.fields == selection.fields && e.encoding == encoding) {
            if (e.masterGeneration != c.altMstId) {
                e.bySlot.clear();
                e.alterIds.clear();
                e.masterGeneration = c.altMstId;
            }
            return e;
        }
    }
    if (m_entries.size() >= kMaxEntries) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                       [](const Entry &a, const Entry &b) { return a.lastUse < b.lastUse; });
        m_entries.erase(oldest);
    }
    Entry e;
    e.company = c.serial;
    e.fields = selection.fields;
    e.encoding = encoding;
    e.masterGeneration = c.altMstId;
    m_entries.push_back(std::move(e));
    return m_entries.back();
}

std::vector<Fragment> VoucherCache::fragments(const VoucherExport &selection, AnswerEncoding encoding)
{
    // The byte-order mark belongs to the head of an answer only.
    if (encoding == AnswerEncoding::Utf16LeBom)
        encoding = AnswerEncoding::Utf16Le;
    const Company &c = *selection.company;
    std::lock_guard lock(m_mutex);
    Entry &entry = entryFor(selection, encoding);
    entry.lastUse = ++m_clock;
    if (entry.bySlot.size() < c.vouchers.size()) {
        entry.bySlot.resize(c.vouchers.size());
        entry.alterIds.resize(c.vouchers.size(), -1);
    }
    std::vector<std::uint32_t> missing;
    for (std::uint32_t slot : selection.slots) {
        if (!entry.bySlot[slot] || entry.alterIds[slot] != c.vouchers[slot].ids.alterId)
            missing.push_back(slot);
    }
    auto render = [&](std::size_t begin, std::size_t end) {
        std::string scratch;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t slot = missing[i];
            scratch.clear();
            writeVoucherFragment(c, c.vouchers[slot], selection.fields, scratch);
            // Each worker writes only its own slots.
            entry.bySlot[slot] = std::make_shared<const std::string>(encodeAnswer(scratch, encoding));
            entry.alterIds[slot] = c.vouchers[slot].ids.alterId;
        }
    };
    // A first export of a large range is written on every core.
    const std::size_t workers = missing.size() < 4096 ? 1
                                                      : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (workers == 1) {
        render(0, missing.size());
    } else {
        std::vector<std::thread> threads;
        const std::size_t share = (missing.size() + workers - 1) / workers;
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(render, std::min(missing.size(), w * share), std::min(missing.size(), (w + 1) * share));
        render(0, std::min(missing.size(), share));
        for (std::thread &t : threads)
            t.join();
    }
    std::vector<Fragment> out;
    out.reserve(selection.slots.size());
    for (std::uint32_t slot : selection.slots)
        out.push_back(entry.bySlot[slot]);
    return out;
}

void VoucherCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace veltrix::tally_sim
