/*
 * Checks how WaitingCubit loads the waiting entries of one company from a fake repository and when
 * it emits rowsChanged. Each load is a task that test::runTask drives to its end, and a signal spy
 * counts what was published.
 */
#include "features/tally/ui/waiting_cubit.h"

#include "home/fake_tally_repository.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace veltrix;
using veltrix::hometest::FakeTallyRepository;

namespace {

TallyOutboxRow queued(const std::string &id)
{
    TallyOutboxRow row;
    row.id = id;
    row.action = "create";
    row.status = "queued";
    row.voucher.voucherType = "Sales";
    row.voucher.date = "2025-03-07";
    return row;
}

} // namespace

TEST(WaitingCubit, LoadsAndKeepsTheListWhenALoadFails)
{
    FakeTallyRepository repository;
    repository.outboxes["c1"] = {queued("r1"), queued("r2")};
    WaitingCubit cubit(repository, "c1");
    QSignalSpy published(&cubit, &WaitingCubit::rowsChanged);

    test::runTask(cubit.load());
    ASSERT_EQ(cubit.rows().size(), 2u);
    EXPECT_EQ(published.count(), 1);

    test::runTask(cubit.load()); // the same list is not published again
    EXPECT_EQ(published.count(), 1);

    // The stored list is emptied as well, so keeping two rows proves that the failed load left the
    // old ones in place.
    repository.failLoads = true;
    repository.outboxes["c1"].clear();
    test::runTask(cubit.load());
    EXPECT_EQ(cubit.rows().size(), 2u);
    EXPECT_EQ(published.count(), 1);
}

TEST(WaitingCubit, ALoadFinishingAfterCloseOrDestructionPublishesNothing)
{
    FakeTallyRepository repository;
    // The delay keeps the load unfinished when it is closed or destroyed below.
    repository.delayMs = 20;
    repository.outboxes["c1"] = {queued("r1")};
    {
        WaitingCubit cubit(repository, "c1");
        QSignalSpy published(&cubit, &WaitingCubit::rowsChanged);
        auto pending = cubit.load();
        cubit.close();
        test::runTask(std::move(pending));
        EXPECT_EQ(published.count(), 0);
        EXPECT_TRUE(cubit.rows().empty());
    }
    {
        auto cubit = std::make_unique<WaitingCubit>(repository, "c1");
        auto pending = cubit->load();
        cubit.reset(); // the line left the screen while the answer was on its way
        // The task outlives its cubit here. Nothing is left to query, so the check is that the
        // task runs to its end.
        test::runTask(std::move(pending));
    }
    SUCCEED();
}
