/*
 * Serves pugixml's page-sized allocations from 32 MiB chunks and keeps one large text buffer
 * between parses, both in a single PagePool behind one mutex. An allocation tries the pool first
 * and falls back to malloc when the pool declines; a free asks the pool whether the address lies
 * in a chunk and otherwise passes it to free. The pool hands out pages only while a
 * KeptParseMemory lives, but takes them back at any time. A chunk is therefore unmapped either by
 * release() or with its last returned page.
 */
#include "features/tally/gateway/tally_parse_memory.h"

#include <pugixml.hpp>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace veltrix::tally_xml {

namespace {

using detail::kTreePageBytes;

constexpr std::size_t kChunkBytes = std::size_t{32} << 20;
// 32 MiB / 32 KiB = 1024 pages, so a page index fits the 32-bit entries of Chunk::free.
constexpr std::size_t kPagesPerChunk = kChunkBytes / kTreePageBytes;

#if defined(__linux__)
// Aligned to huge pages, so that every one of them can back the chunk.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// mmap promises no alignment to 2 MiB, so this maps 34 MiB and cuts both ends off. Null when the
// mapping fails.
char *mapChunk()
{
    const std::size_t span = kChunkBytes + kHugePageBytes;
    void *mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Rounds up to a 2 MiB boundary: a start of 0x10001000 becomes 0x10200000, so 0x1FF000 bytes
    // go at the front and 0x1000 at the back, leaving exactly 32 MiB.
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::size_t after = start + span - (aligned + kChunkBytes); after > 0)
        munmap(reinterpret_cast<void *>(aligned + kChunkBytes), after);
    auto *chunk = reinterpret_cast<char *>(aligned);
#ifdef MADV_HUGEPAGE
    // Advice only: the result is ignored because the chunk works with small pages too.
    madvise(chunk, kChunkBytes, MADV_HUGEPAGE);
#endif
    return chunk;
}

void unmapChunk(char *chunk)
{
    munmap(chunk, kChunkBytes);
}

// A large buffer from the heap is faulted in a huge page at a time where
// the kernel offers them: the whole huge pages inside it are marked so.
void adviseHugePages(char *buffer, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    // From 4 MiB on, a buffer holds at least one whole huge page wherever it starts.
    if (bytes < 2 * kHugePageBytes)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    // Rounded inwards, so that the advice never covers a neighbour's memory: 4 MiB from 0x10001000
    // give 0x10200000 to 0x10400000, one huge page.
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePageBytes - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}
#else
char *mapChunk()
{
    // Without nothrow a failure would throw; take() expects null, as from the mmap variant.
    return static_cast<char *>(::operator new(kChunkBytes, std::nothrow));
}

void unmapChunk(char *chunk)
{
    ::operator delete(chunk);
}

void adviseHugePages(char *, std::size_t) { }
#endif

struct Chunk {
    char *base = nullptr;
    std::vector<std::uint32_t> free; // pages given back, used again first
    std::size_t fresh = 0; // pages from here on never handed out
    // Pages handed out and not yet given back; the chunk may be unmapped only at 0.
    std::size_t used = 0;

    bool holds(const void *memory) const
    {
        const auto *p = static_cast<const char *>(memory);
        return p >= base && p < base + kChunkBytes;
    }
};

class PagePool {
public:
    // Returned pages of all chunks go first, then untouched ones, then a new chunk, so memory
    // already faulted in is used before more is touched. Null without a keeper or when mapping
    // fails; the caller then uses malloc.
    void *take()
    {
        std::lock_guard lock(m_mutex);
        if (m_keepers == 0)
            return nullptr;
        for (Chunk &chunk : m_chunks) {
            if (!chunk.free.empty()) {
                const std::uint32_t page = chunk.free.back();
                chunk.free.pop_back();
                ++chunk.used;
                return chunk.base + std::size_t{page} * kTreePageBytes;
            }
        }
        for (Chunk &chunk : m_chunks) {
            if (chunk.fresh < kPagesPerChunk) {
                ++chunk.used;
                return chunk.base + chunk.fresh++ * kTreePageBytes;
            }
        }
        char *base = mapChunk();
        if (!base)
            return nullptr;
        Chunk &chunk = m_chunks.emplace_back();
        chunk.base = base;
        // Room for every page index now, so that push_back in give() need not allocate while
        // memory is being freed.
        chunk.free.reserve(kPagesPerChunk);
        // Page 0 is the one returned below.
        chunk.fresh = 1;
        chunk.used = 1;
        return base;
    }

    // False when the memory is not one of the chunks' pages.
    bool give(void *memory)
    {
        std::lock_guard lock(m_mutex);
        for (auto chunk = m_chunks.begin(); chunk != m_chunks.end(); ++chunk) {
            if (chunk->holds(memory)) {
                const auto page = static_cast<std::size_t>(static_cast<char *>(memory) - chunk->base) / kTreePageBytes;
                chunk->free.push_back(static_cast<std::uint32_t>(page));
                // A tree that outlived the sync gives its chunk back with its last page.
                if (--chunk->used == 0 && m_keepers == 0) {
                    unmapChunk(chunk->base);
                    // Invalidates the iterator, which is why the loop is left right after. Other
                    // chunks' records may move, their pages do not.
                    m_chunks.erase(chunk);
                }
                return true;
            }
        }
        return false;
    }

    // Too small a buffer is dropped: the caller's new one is kept instead.
    std::string takeText(std::size_t bytes)
    {
        std::string taken;
        {
            // Swapped out under the lock, so two callers never get the same buffer; one that is
            // too small is freed after the lock is gone.
            std::lock_guard lock(m_mutex);
            taken = std::exchange(m_text, std::string());
        }
        if (taken.capacity() < bytes)
            return {};
        return taken;
    }

    void keepText(std::string &&text)
    {
        std::string dropped; // freed after the lock is let go
        std::lock_guard lock(m_mutex);
        // Nothing has been moved from yet, so on refusal the caller's string still owns its
        // buffer.
        if (m_keepers == 0 || text.capacity() <= m_text.capacity())
            return;
        // clear() keeps the capacity, which is what the next answer reuses.
        text.clear();
        dropped = std::exchange(m_text, std::move(text));
    }

    void keep()
    {
        std::lock_guard lock(m_mutex);
        ++m_keepers;
    }

    void stopKeeping()
    {
        {
            // This lock must end before release(), which locks the same non-recursive mutex again.
            std::lock_guard lock(m_mutex);
            --m_keepers;
            if (m_keepers > 0)
                return;
        }
        release();
    }

    void release()
    {
        std::string dropped;
        std::lock_guard lock(m_mutex);
        dropped = std::exchange(m_text, std::string());
        // Chunks with living pages stay. Once no keeper is left, give() unmaps them instead.
        std::erase_if(m_chunks, [](const Chunk &chunk) {
            if (chunk.used > 0)
                return false;
            unmapChunk(chunk.base);
            return true;
        });
    }

    ParseMemoryUse use()
    {
        std::lock_guard lock(m_mutex);
        ParseMemoryUse use;
        for (const Chunk &chunk : m_chunks) {
            use.heldBytes += kChunkBytes;
            use.usedBytes += chunk.used * kTreePageBytes;
        }
        // Even an empty string can report a small built-in capacity; that counts as nothing kept.
        use.keptTextBytes = m_text.capacity() >= detail::kKeptTextBytes ? m_text.capacity() : 0;
        return use;
    }

private:
    std::mutex m_mutex;
    std::vector<Chunk> m_chunks;
    std::string m_text; // the kept text buffer, empty
    int m_keepers = 0; // living KeptParseMemory objects
};

PagePool &pool()
{
    // Never destroyed: trees in static objects may be freed after it would be.
    static PagePool *const instance = new PagePool;
    return *instance;
}

} // namespace

void *detail::allocateParseMemory(std::size_t bytes)
{
    if (detail::kPooledTreePages && bytes == kTreePageBytes) {
        if (void *page = pool().take())
            return page;
    }
    return std::malloc(bytes);
}

void detail::freeParseMemory(void *memory)
{
    // The address decides, not the keeper state at the time: a page taken from malloc before a
    // keeper came is still freed by free.
    if (memory && !pool().give(memory))
        std::free(memory);
}

void useParseMemory()
{
    static const bool installed = [] {
        pugi::set_memory_management_functions(detail::allocateParseMemory, detail::freeParseMemory);
        return true;
    }();
    (void)installed;
}

std::string takeTextBuffer(std::size_t bytes)
{
    std::string text = pool().takeText(bytes);
    if (text.capacity() < bytes) {
        text.reserve(bytes);
        // Must come before the text is written, because memory gets its pages when first touched.
        adviseHugePages(text.data(), text.capacity());
    }
    return text;
}

void keepTextBuffer(std::string &&text)
{
    if (text.capacity() >= detail::kKeptTextBytes)
        pool().keepText(std::move(text));
}

KeptParseMemory::KeptParseMemory()
{
    pool().keep();
}

KeptParseMemory::~KeptParseMemory()
{
    pool().stopKeeping();
}

void KeptParseMemory::release()
{
    pool().release();
}

ParseMemoryUse parseMemoryUse()
{
    return pool().use();
}

} // namespace veltrix::tally_xml
