// The memory parsed answers are read into: tree pages used again by the next
// tree, one large text buffer kept for the next answer, all of it given back
// on release, and pages from anywhere else still freed where they came from.

#include "features/tally/gateway/tally_parse_memory.h"
#include "features/tally/gateway/tally_xml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace veltrix;
using namespace veltrix::tally_xml;

namespace {

// An export of `n` vouchers' worth of elements: a tree of many pages.
std::string bigExport(int n)
{
    std::string text = "<ENVELOPE>";
    for (int i = 0; i < n; ++i)
        text += "<VOUCHER><GUID>g-" + std::to_string(i)
                + "</GUID><AMOUNT>-12.50</AMOUNT><NARRATION>Sale of goods</NARRATION>"
                  "</VOUCHER>";
    return text + "</ENVELOPE>";
}

class ParseMemory : public ::testing::Test {
protected:
    void SetUp() override { useParseMemory(); }

    std::optional<KeptParseMemory> keeper{std::in_place};
};

TEST_F(ParseMemory, TreePagesAreUsedAgainByTheNextTreeAndGivenBackOnRelease)
{
    if (!detail::kPooledTreePages)
        GTEST_SKIP() << "tree pages come from the heap in this build";
    std::size_t firstHeld = 0;
    {
        const TallyDocument document = parseTally(bigExport(20000));
        const ParseMemoryUse use = parseMemoryUse();
        EXPECT_GT(use.usedBytes, std::size_t{1} << 20);
        EXPECT_GE(use.heldBytes, use.usedBytes);
        firstHeld = use.heldBytes;
    }
    EXPECT_EQ(parseMemoryUse().usedBytes, 0U);
    EXPECT_EQ(parseMemoryUse().heldBytes, firstHeld) << "kept for the next tree";
    {
        const TallyDocument again = parseTally(bigExport(20000));
        EXPECT_EQ(parseMemoryUse().heldBytes, firstHeld) << "the same pages, no new chunk";
        keeper->release();
        EXPECT_EQ(parseMemoryUse().heldBytes, firstHeld) << "a living tree's chunks stay";
        EXPECT_EQ(again.root().first_child().child("GUID").text().as_string(), std::string("g-0"));
    }
    keeper.reset(); // the sync ends
    EXPECT_EQ(parseMemoryUse().heldBytes, 0U);
}

TEST_F(ParseMemory, NothingIsKeptOutsideASyncAndATreeThatOutlivesItGivesItsChunkBack)
{
    if (!detail::kPooledTreePages)
        GTEST_SKIP() << "tree pages come from the heap in this build";
    std::optional<TallyDocument> outliving(parseTally(bigExport(5000)));
    EXPECT_GT(parseMemoryUse().usedBytes, 0U);
    keeper.reset();
    EXPECT_GT(parseMemoryUse().heldBytes, 0U) << "a living tree's chunk stays";
    outliving.reset();
    EXPECT_EQ(parseMemoryUse().heldBytes, 0U);

    {
        const TallyDocument document = parseTally(bigExport(5000));
        EXPECT_EQ(parseMemoryUse().heldBytes, 0U) << "outside a sync the heap serves";
    }
    std::string large;
    large.reserve(2 << 20);
    keepTextBuffer(std::move(large));
    EXPECT_EQ(parseMemoryUse().keptTextBytes, 0U);
}

TEST_F(ParseMemory, PagesAreHandedOutOnceAndFreedWhereTheyCameFrom)
{
    if (!detail::kPooledTreePages)
        GTEST_SKIP() << "tree pages come from the heap in this build";
    std::vector<void *> pages;
    std::set<void *> distinct;
    for (int i = 0; i < 1500; ++i) { // more than one chunk holds
        void *page = detail::allocateParseMemory(detail::kTreePageBytes);
        ASSERT_NE(page, nullptr);
        std::memset(page, i & 0xFF, detail::kTreePageBytes);
        pages.push_back(page);
        distinct.insert(page);
    }
    EXPECT_EQ(distinct.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char *>(pages[i])[detail::kTreePageBytes - 1], i & 0xFF) << "no page overlaps another";

    void *other = detail::allocateParseMemory(100); // not a tree page: from the heap
    void *fromHeap = std::malloc(detail::kTreePageBytes); // as pugixml's pages before the routing
    detail::freeParseMemory(other);
    detail::freeParseMemory(fromHeap);
    detail::freeParseMemory(nullptr);

    void *last = pages.back();
    detail::freeParseMemory(last);
    pages.pop_back();
    EXPECT_EQ(detail::allocateParseMemory(detail::kTreePageBytes), last) << "the page given back last is used first";
    pages.push_back(last);
    for (void *page : pages)
        detail::freeParseMemory(page);
    EXPECT_EQ(parseMemoryUse().usedBytes, 0U);
}

TEST_F(ParseMemory, OneLargeTextBufferIsKeptForTheNextAnswer)
{
    {
        std::string text = bigExport(1000);
        text.reserve(4 << 20);
        const TallyDocument document = parseTally(std::move(text));
        EXPECT_EQ(parseMemoryUse().keptTextBytes, 0U);
    }
    const std::size_t kept = parseMemoryUse().keptTextBytes;
    EXPECT_GE(kept, std::size_t{4} << 20);

    // A smaller answer takes it; one that needs more room gets a new buffer and
    // the kept one is dropped, not held beside it.
    std::string reused = takeTextBuffer(1 << 20);
    EXPECT_GE(reused.capacity(), kept);
    EXPECT_TRUE(reused.empty());
    EXPECT_EQ(parseMemoryUse().keptTextBytes, 0U);
    keepTextBuffer(std::move(reused));
    EXPECT_EQ(takeTextBuffer(kept * 2).capacity() >= kept * 2, true);
    EXPECT_EQ(parseMemoryUse().keptTextBytes, 0U);

    keepTextBuffer(std::string(1000, 'x')); // small: not kept
    EXPECT_EQ(parseMemoryUse().keptTextBytes, 0U);

    std::string large;
    large.reserve(2 << 20);
    keepTextBuffer(std::move(large));
    EXPECT_GT(parseMemoryUse().keptTextBytes, 0U);
    keeper->release();
    EXPECT_EQ(parseMemoryUse().keptTextBytes, 0U);
}

} // namespace
