#include "tally_sim/voucher_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>

namespace veltrix::tally_sim {

namespace {

// Field sets kept at once (full vouchers, stubs, marker search, ...).
constexpr std::size_t kMaxEntries = 6;
constexpr std::size_t kBlockBytes = std::size_t{32} << 20;
constexpr std::size_t kSmallestBlock = std::size_t{64} << 10;
constexpr std::size_t kGuessPerVoucher = std::size_t{16} << 10; // encoded, with room
// Fragments kept across answers, all field sets together; a stand-in's usual
// books (a few thousand vouchers) stay far below.
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

// Memory mapped in one piece and, where the kernel offers it, backed by huge
// pages: a gigabyte of fragments then takes hundreds of page faults, not
// hundreds of thousands.
class Block {
public:
    explicit Block(std::size_t capacity) : m_capacity(capacity)
    {
        void *memory = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(memory, capacity, MADV_HUGEPAGE);
#endif
        m_data = static_cast<char *>(memory);
    }
    ~Block()
    {
        munmap(m_data, m_capacity);
    }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    char *data() const
    {
        return m_data;
    }
    std::size_t capacity() const
    {
        return m_capacity;
    }

private:
    char *m_data = nullptr;
    std::size_t m_capacity = 0;
};

} // namespace

// Full-size blocks whose fragments are gone, kept for the next answer: memory
// touched once is cheap to write again, fresh memory is not (the kernel clears
// every page, and a virtual machine's host may have to back it first).
class BlockPool {
public:
    std::shared_ptr<Block> take(const std::shared_ptr<BlockPool> &self, std::size_t capacity)
    {
        std::unique_ptr<Block> block;
        if (capacity == kBlockBytes) {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                block = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!block)
            block = std::make_unique<Block>(capacity);
        // Back to the pool when the last fragment in it goes, if the pool is still there.
        std::weak_ptr<BlockPool> pool = self;
        return std::shared_ptr<Block>(block.release(), [pool](Block *gone) {
            std::unique_ptr<Block> owned(gone);
            if (const std::shared_ptr<BlockPool> alive = pool.lock())
                alive->give(std::move(owned));
        });
    }

private:
    void give(std::unique_ptr<Block> block)
    {
        if (block->capacity() != kBlockBytes)
            return;
        std::lock_guard lock(m_mutex);
        if (m_free.size() < kPooledBlocks)
            m_free.push_back(std::move(block));
    }

    static constexpr std::size_t kPooledBlocks = 8;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Block>> m_free;
};

namespace {

// Appends fragments to blocks of its own; one per rendering thread.
class BlockWriter {
public:
    BlockWriter(AnswerEncoding encoding, const std::shared_ptr<BlockPool> &pool, bool fullBlocks)
        : m_encoding(encoding), m_pool(pool), m_fullBlocks(fullBlocks)
    {
    }

    // `left` vouchers are still to come, this one included: a few changed
    // vouchers take a small block, not a large one (unless full blocks were
    // asked for, which the pool can give again).
    Fragment append(std::string_view utf8, std::size_t left)
    {
        const std::size_t bound = encodedSizeBound(utf8, m_encoding);
        if (!m_block || m_block->capacity() - m_used < bound) {
            const std::size_t guess = m_fullBlocks ? kBlockBytes
                                                   : std::clamp(left * kGuessPerVoucher, kSmallestBlock, kBlockBytes);
            m_block = m_pool->take(m_pool, std::max(guess, bound));
            m_used = 0;
            m_blockBytes += m_block->capacity();
        }
        char *at = m_block->data() + m_used;
        const std::size_t written = encodeAnswerInto(utf8, m_encoding, at);
        m_used += written;
        return {m_block, std::string_view(at, written)};
    }

    std::size_t blockBytes() const { return m_blockBytes; }

private:
    AnswerEncoding m_encoding;
    std::shared_ptr<BlockPool> m_pool;
    bool m_fullBlocks;
    std::shared_ptr<Block> m_block;
    std::size_t m_used = 0;
    std::size_t m_blockBytes = 0;
};

} // namespace

VoucherCache::VoucherCache() : m_pool(std::make_shared<BlockPool>()) { }

VoucherCache::~VoucherCache() = default;

VoucherCache::Entry &VoucherCache::entryFor(const VoucherExport &selection, AnswerEncoding encoding)
{
    const Company &c = *selection.company;
    for (Entry &e : m_entries) {
        if (e.company == c.serial && e.fields == selection.fields && e.encoding == encoding) {
            // Stale masters, or blocks held mostly by replaced fragments: start
            // again (answers still being sent keep the old blocks).
            if (e.masterGeneration != c.altMstId || e.blockBytes > 2 * e.liveBytes + 4 * kBlockBytes) {
                e.bySlot.clear();
                e.alterIds.clear();
                e.masterGeneration = c.altMstId;
                e.liveBytes = 0;
                e.blockBytes = 0;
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
        if (!entry.bySlot[slot].owner || entry.alterIds[slot] != c.vouchers[slot].ids.alterId)
            missing.push_back(slot);
    }
    for (std::uint32_t slot : missing) {
        entry.liveBytes -= entry.bySlot[slot].text.size();
        entry.bySlot[slot] = {};
    }
    // Beyond a budget the fragments are written for this answer alone, into
    // blocks that go back to the pool once it is sent: a first sync of a big
    // company reads every voucher once, and keeping them all would only take
    // fresh memory for each.
    std::size_t keptBytes = 0;
    for (const Entry &e : m_entries)
        keptBytes += e.liveBytes;
    const bool keep = keptBytes < kKeptBytes;
    std::vector<Fragment> fresh(keep ? 0 : missing.size());

    struct Share {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t blockBytes = 0;
        std::size_t written = 0;
    };
    auto render = [&](Share &share) {
        BlockWriter writer(encoding, m_pool, !keep);
        std::string scratch;
        for (std::size_t i = share.begin; i < share.end; ++i) {
            const std::uint32_t slot = missing[i];
            scratch.clear();
            writeVoucherFragment(c, c.vouchers[slot], selection.fields, scratch);
            // Each worker writes only its own slots.
            if (!keep) {
                fresh[i] = writer.append(scratch, share.end - i);
                continue;
            }
            entry.bySlot[slot] = writer.append(scratch, share.end - i);
            entry.alterIds[slot] = c.vouchers[slot].ids.alterId;
            share.written += entry.bySlot[slot].text.size();
        }
        if (keep)
            share.blockBytes = writer.blockBytes();
    };
    // A first export of a large range is written on every core.
    const std::size_t workers = missing.size() < 4096 ? 1
                                                      : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<Share> shares(workers);
    const std::size_t each = (missing.size() + workers - 1) / workers;
    for (std::size_t w = 0; w < workers; ++w) {
        shares[w].begin = std::min(missing.size(), w * each);
        shares[w].end = std::min(missing.size(), (w + 1) * each);
    }
    if (workers == 1) {
        render(shares.front());
    } else {
        std::vector<std::thread> threads;
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(render, std::ref(shares[w]));
        render(shares.front());
        for (std::thread &t : threads)
            t.join();
    }
    for (const Share &share : shares) {
        entry.liveBytes += share.written;
        entry.blockBytes += share.blockBytes;
    }

    std::vector<Fragment> out;
    out.reserve(selection.slots.size());
    std::size_t next = 0; // into missing, which follows the selection's order
    for (std::uint32_t slot : selection.slots) {
        if (!keep && next < missing.size() && missing[next] == slot)
            out.push_back(std::move(fresh[next++]));
        else
            out.push_back(entry.bySlot[slot]);
    }
    return out;
}

void VoucherCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace veltrix::tally_sim
