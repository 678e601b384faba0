#pragma once

// What the home screen's widget tests share: a controller that was never
// started (tests hand the views states of their own), wired to an in-memory
// service and a TallyPrime that does not answer, with an injected clock.

#include "home/fake_tally_repository.h"

#include "core/prefs_store.h"
#include "features/tally/gateway/tally_client.h"
#include "features/tally/sync/connector_lock.h"
#include "features/tally/sync/veltrix_cubit.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace veltrix::hometest {

class NoLock final : public ConnectorLock {
public:
    bool tryAcquire() override { return true; }
    void release() override { }
};

struct HomeFixture {
    HomeFixture()
        : prefs(dir.path()), cubit(
                                 repository, prefs, false, std::make_unique<NoLock>(),
                                 [](const std::string &, int) {
        // Nothing listens on port 1: every check ends at once as "not running".
        TallyClientOptions quick;
        quick.connectTimeout = std::chrono::milliseconds(500);
        quick.runningTimeout = std::chrono::milliseconds(500);
        return std::make_unique<TallyClient>("127.0.0.1", 1, quick);
                                 },
                                 [this] { return now; })
    {
    }

    // Loads that views started just before the test ended are still waiting on
    // the fake's timer: let them finish so that no coroutine is left suspended.
    ~HomeFixture() { QTest::qWait(repository.delayMs + 50); }

    QTemporaryDir dir;
    FakeTallyRepository repository;
    PrefsStore prefs;
    QDateTime now{QDate(2025, 3, 8), QTime(14, 30)};
    VeltrixCubit cubit;
};

inline TallyCompanyInfo openCompany(const std::string &guid, const std::string &name)
{
    TallyCompanyInfo info;
    info.guid = guid;
    info.name = name;
    info.dataPath = "C:\\TallyPrime\\Data\\" + guid;
    return info;
}

inline TallyCompany linkedCompany(const std::string &guid, const std::string &name)
{
    TallyCompany company;
    company.id = "id-" + guid;
    company.guid = guid;
    company.name = name;
    return company;
}

} // namespace veltrix::hometest
