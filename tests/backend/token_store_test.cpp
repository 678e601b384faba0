#include "core/token_store.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace veltrix;

// Every request reads the token afresh: a read must leave it in the store.
TEST(MemoryTokenStore, KeepsTheTokenAcrossReads)
{
    MemoryTokenStore tokens("a.b.c");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QCoro::waitFor(tokens.read()), std::optional<std::string>("a.b.c"));
    QCoro::waitFor(tokens.write("d.e.f"));
    EXPECT_EQ(QCoro::waitFor(tokens.read()), std::optional<std::string>("d.e.f"));
    EXPECT_EQ(QCoro::waitFor(tokens.read()), std::optional<std::string>("d.e.f"));
}
