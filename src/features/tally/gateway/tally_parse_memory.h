#pragma once

// Memory for parsed TallyPrime answers: their texts and their trees.
//
// A month of vouchers is tens of megabytes of text that parses into a tree of
// a hundred megabytes or more, and both live for a second or two. Taken from
// the general heap, most of it goes back to the system when the answer is
// read, and every page of the next month's is faulted in and cleared again:
// on some machines that costs as much as the parsing. While a sync reads its
// answers (a KeptParseMemory lives), a tree's pages come from large chunks,
// backed by huge pages where the kernel offers them, and a large text's
// buffer is kept, and both are used again by the next answer. Outside a sync
// (probes, imports: small answers, minutes apart) the heap serves as usual.

#include <cstddef>
#include <string>

namespace veltrix::tally_xml {

// Routes pugixml's allocations through here, once per process; later calls do
// nothing. Pages pugixml took from the heap before are freed there.
void useParseMemory();

// While one lives, parsed answers' memory is kept for the next answer. When
// the last one goes, or on release(), every chunk no living tree uses and the
// kept text buffer go back to the system.
class KeptParseMemory {
public:
    KeptParseMemory();
    ~KeptParseMemory();
    KeptParseMemory(const KeptParseMemory &) = delete;
    KeptParseMemory &operator=(const KeptParseMemory &) = delete;

    // Gives back what is kept now and goes on keeping: before a stretch of
    // work that reads no large answer.
    void release();
};

// An empty text buffer with room for `bytes`: the one kept from an earlier
// answer when it is large enough (else it is dropped).
std::string takeTextBuffer(std::size_t bytes);
// Keeps a large answer's text buffer for the next answer while memory is
// kept: one buffer, the larger one when there are two. Else it is just freed.
void keepTextBuffer(std::string &&text);

struct ParseMemoryUse {
    std::size_t heldBytes = 0; // in chunks, used or kept for the next tree
    std::size_t usedBytes = 0; // by living trees
    std::size_t keptTextBytes = 0; // the kept text buffer's room
};
ParseMemoryUse parseMemoryUse();

namespace detail {
// Under AddressSanitizer tree pages come from the heap, where it checks them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooledTreePages = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPooledTreePages = false;
#else
inline constexpr bool kPooledTreePages = true;
#endif
#else
inline constexpr bool kPooledTreePages = true;
#endif

// pugixml's allocation functions, for tests: a request of one tree page is
// served from the chunks while memory is kept, anything else from the heap.
void *allocateParseMemory(std::size_t bytes);
void freeParseMemory(void *memory);
inline constexpr std::size_t kTreePageBytes = 32 * 1024; // pugixml's page
inline constexpr std::size_t kKeptTextBytes = 1024 * 1024; // smaller texts are not kept
} // namespace detail

} // namespace veltrix::tally_xml
