// The connector's controller against the stand-in TallyPrime and the stand-in
// service on loopback, its clock in the test's hand: the schedule, newly
// opened companies, the outbox between syncs, one company sync at a time, the
// PC lock and closing.

#include "sync/sync_harness.h"

#include "core/api_exception.h"
#include "core/prefs_store.h"
#include "data/repositories/auth_repository.h"
#include "features/tally/sync/connector_lock_io.h"
#include "features/tally/sync/veltrix_cubit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrix;
using namespace veltrix::synctest;

namespace {

// April to June 2024, all before the fixture's clock of 15 July. The payments queued by the tests
// are dated 3 June and so fall inside these books.
tsim::CompanyPlan plan(int index, const std::string &name)
{
    tsim::CompanyPlan p;
    p.seed = 53;
    p.index = index;
    p.name = name;
    p.vouchers = 60;
    p.months = 3;
    p.booksFrom = 20240401;
    return p;
}

// A voucher as the service queues it. The entries balance: 800 to Rent and -800 to Cash make zero.
OrderedJson payment(const std::string &narration)
{
    return {{"voucherType", "Payment"},
            {"baseType", "Payment"},
            {"date", "2024-06-03"},
            {"narration", narration},
            {"entries", {{{"ledger", "Rent"}, {"amount", 800}}, {{"ledger", "Cash"}, {"amount", -800}}}},
            {"items", OrderedJson::array()}};
}

// One program on this PC: a controller with its own preferences, sharing the
// stand-ins, the service session and the lock folder of the test.
struct Program {
    // The settings are written to the preferences before the controller is built, because it reads
    // them from there when it starts. Host and port are filled in here, so a test only sets what
    // it cares about.
    Program(RecordingRepository &repository, const QString &lockFolder, std::uint16_t tallyPort,
            std::function<QDateTime()> clock, VeltrixSettings settings)
        : prefs(prefsFolder.path())
    {
        runTask(prefs.open());
        settings.host = "127.0.0.1";
        settings.port = tallyPort;
        runTask(prefs.write("veltrix", settings.toJson().dump()));
        cubit = std::make_unique<VeltrixCubit>(
            repository, prefs, true, createConnectorLock(kConnectorLockName, lockFolder.toStdString()),
            [](const std::string &host, int port) { return std::make_unique<TallyClient>(host, port, quickTally()); },
            std::move(clock));
        // Every published state is copied, so a test can look at what was shown on the way and not
        // just at the end. The controller is the context object, so the connection ends with it.
        QObject::connect(cubit.get(), &VeltrixCubit::stateChanged, cubit.get(),
                         [this](const VeltrixState &state) { published.push_back(state); });
    }

    // Starts the controller and waits for the check and the load it begins with.
    void start()
    {
        cubit->start();
        settle();
    }
    // start() returns while its work still goes on. This waits until the list is loaded, no check
    // is running and no company syncs, and lets the event loop run meanwhile. If that takes longer
    // than Qt's default wait, the test records a failure.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const VeltrixState &s = cubit->state();
            return s.loaded && s.connection != TallyConnection::checking && !s.syncing;
        }));
    }

    const VeltrixState &state() const { return cubit->state(); }

    // The folder and the store are declared before the controller that uses them, so they are
    // destroyed after it.
    QTemporaryDir prefsFolder;
    PrefsStore prefs;
    std::unique_ptr<VeltrixCubit> cubit;
    std::vector<VeltrixState> published;
};

class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        tally = startTallySim();
        service = startServiceSim();
        session = std::make_unique<ServiceSession>(*service);
        alpha = addCompany(*tally, plan(0, "Alpha Agencies"));
        beta = addCompany(*tally, plan(1, "beta traders"));
        gamma = addCompany(*tally, plan(2, "Gamma Stores"));
    }

    std::unique_ptr<Program> program(VeltrixSettings settings = {})
    {
        // The clock reads the fixture's now at each call, so a test moves the time of a running
        // controller by assigning to it. All programs of a test share one lock folder, which is
        // what makes them compete.
        return std::make_unique<Program>(
            session->repository, lockFolder.path(), tally->port(), [this] { return now; }, settings);
    }

    // Goes through the full list of companies, where a closed one stays, so that it can be opened
    // again later.
    void setOpen(const std::string &name, bool open)
    {
        tally->modify([&](tsim::Books &books) {
            for (auto &company : books.companies) {
                if (company->name == name)
                    company->open = open;
            }
        });
    }

    std::string guidOf(const std::string &name)
    {
        return tally->read([&](const tsim::Books &books) {
            for (const auto &company : books.companies) {
                if (company->name == name)
                    return company->guid;
            }
            return std::string();
        });
    }

    // Empty when the service has no company with that GUID, which the tests use to tell that it is
    // not linked.
    std::string serviceIdOf(const std::string &name)
    {
        const OrderedJson company = serviceCompany(*service, guidOf(name));
        return company.is_null() ? std::string() : company["id"].get<std::string>();
    }

    // A company sync begins by linking, so this also counts syncs that fail later or stop because
    // nothing has changed.
    std::size_t links() const { return session->repository.count("link"); }

    QDateTime now = at("2024-07-15 10:00");
    QTemporaryDir lockFolder;
    std::unique_ptr<tsim::TallySimServer> tally;
    std::unique_ptr<ssim::ServiceSimServer> service;
    std::unique_ptr<ServiceSession> session;
    std::string alpha;
    std::string beta;
    std::string gamma;
};

std::vector<std::string> linkedNames(const VeltrixState &state)
{
    std::vector<std::string> names;
    for (const TallyCompany &company : state.linked)
        names.push_back(company.name);
    return names;
}

// Every published state shows at most one company syncing, and the service
// never sees two requests of syncs at once.
void expectOneSyncAtATime(const Program &p, const RecordingRepository &repository)
{
    for (const VeltrixState &state : p.published) {
        EXPECT_LE(state.progress.size(), 1u);
        // The flag and the progress must agree in every state, or a listener could show a running
        // sync without its company, or the reverse.
        EXPECT_EQ(state.syncing, !state.progress.empty());
    }
    EXPECT_LE(repository.maxInFlight, 1);
}

// Counts the changes from not syncing to syncing. The sequence false, true, true, false, true
// gives 2: further progress of the same sync does not count.
int syncsStarted(const Program &p)
{
    int started = 0;
    bool syncing = false;
    for (const VeltrixState &state : p.published) {
        started += state.syncing && !syncing;
        syncing = state.syncing;
    }
    return started;
}

} // namespace

TEST_F(Controller, ADueTickSyncsAllAndTheScheduleDecidesTheNext)
{
    // With Gamma closed, each round of the schedule adds two links, one for Alpha and one for
    // beta.
    setOpen(gamma, false);
    auto p = program();
    p->start();
    EXPECT_EQ(p->state().connection, TallyConnection::connected);
    EXPECT_EQ(links(), 0u) << "starting checks and loads, nothing more";

    runTask(p->cubit->tick()); // the first tick is due: a forced sync of every open company
    EXPECT_EQ(links(), 2u);
    EXPECT_EQ(session->repository.count("putMasters"), 2u);
    EXPECT_EQ(p->state().lastAutoSync, now);
    EXPECT_EQ(linkedNames(p->state()), (std::vector<std::string>{"Alpha Agencies", "beta traders"}));
    EXPECT_FALSE(p->state().syncing);
    EXPECT_TRUE(p->state().progress.empty());
    EXPECT_TRUE(p->state().errors.empty());

    now = now.addSecs(60); // not due: a quiet check and the outbox
    runTask(p->cubit->tick());
    EXPECT_EQ(links(), 2u);
    // One claim for each of the two linked companies.
    EXPECT_EQ(session->repository.count("claimOutbox"), 2u);

    now = now.addSecs(15 * 60); // due, 16 minutes after the forced run: not forced
    runTask(p->cubit->tick());
    // Counting masters beside links tells the two kinds of run apart: an unforced sync of an
    // unchanged company stops after its link, while a forced one uploads its masters again.
    EXPECT_EQ(links(), 4u);
    EXPECT_EQ(session->repository.count("putMasters"), 2u) << "both companies were up to date";

    now = now.addSecs(15 * 60); // due, 31 minutes after the forced run: forced again
    runTask(p->cubit->tick());
    EXPECT_EQ(links(), 6u);
    EXPECT_EQ(session->repository.count("putMasters"), 4u);
    expectOneSyncAtATime(*p, session->repository);
}

TEST_F(Controller, ACompanyOpenedInTallyIsSyncedAtTheNextTickEvenWithoutASchedule)
{
    setOpen(gamma, false);
    VeltrixSettings manual;
    manual.autoSync = false;
    manual.excluded = {guidOf(beta)};
    setOpen(beta, false);
    auto p = program(manual);
    p->start();
    // Remembered so that the loop at the end looks only at states published by ticks, not at the
    // visible check made on starting.
    const std::size_t published = p->published.size();

    // Alpha has been open since the controller started, so it does not count as newly opened, and
    // without a schedule nothing else would start it.
    runTask(p->cubit->tick());
    EXPECT_EQ(links(), 0u) << "nothing new, nothing due";

    setOpen(gamma, true);
    setOpen(beta, true); // excluded: stays out
    now = now.addSecs(30);
    runTask(p->cubit->tick());

    EXPECT_EQ(links(), 1u);
    EXPECT_EQ(linkedNames(p->state()), std::vector<std::string>{"Gamma Stores"});
    EXPECT_FALSE(serviceIdOf(gamma).empty());
    EXPECT_TRUE(serviceIdOf(beta).empty());
    for (std::size_t i = published; i < p->published.size(); ++i)
        EXPECT_NE(p->published[i].connection, TallyConnection::checking) << "ticks check quietly";
}

TEST_F(Controller, TheOutboxGoesOutAtMostOnceAMinute)
{
    setOpen(beta, false);
    setOpen(gamma, false);
    auto p = program();
    p->start();
    runTask(p->cubit->tick()); // due: links Alpha
    const std::string id = serviceIdOf(alpha);
    ASSERT_FALSE(id.empty());

    const OrderedJson first = service->enqueueOutbox(id, {{"voucher", payment("First")}});
    // The first delivery happens here, one minute after the first tick. The tick at 90 seconds
    // must leave the second voucher in the queue, and the one at 120 seconds, a full minute after
    // the delivery, sends it.
    now = now.addSecs(60);
    runTask(p->cubit->tick());
    EXPECT_EQ(session->repository.count("claimOutbox"), 1u);
    EXPECT_EQ(keyed(service->outboxRows(id), "id").at(first["id"].get<std::string>())["status"], "posted");
    // A delivered voucher moves TallyPrime's counters: the company is synced in full.
    EXPECT_EQ(session->repository.count("putMasters"), 2u);

    const OrderedJson second = service->enqueueOutbox(id, {{"voucher", payment("Second")}});
    now = now.addSecs(30);
    runTask(p->cubit->tick());
    EXPECT_EQ(session->repository.count("claimOutbox"), 1u) << "half a minute after the last delivery";
    EXPECT_EQ(keyed(service->outboxRows(id), "id").at(second["id"].get<std::string>())["status"], "queued");

    now = now.addSecs(30);
    runTask(p->cubit->tick());
    EXPECT_EQ(session->repository.count("claimOutbox"), 2u);
    EXPECT_EQ(keyed(service->outboxRows(id), "id").at(second["id"].get<std::string>())["status"], "posted");
    expectOneSyncAtATime(*p, session->repository);
}

TEST_F(Controller, OneCompanySyncAtATimeAcrossTheWaitsOfEveryOperation)
{
    VeltrixSettings manual;
    manual.autoSync = false;
    auto p = program(manual);
    p->start();

    {
        // Sync all, and while it checks TallyPrime, the user syncs one company.
        auto all = p->cubit->syncAll(true);
        auto one = p->cubit->syncCompany(guidOf(beta));
        runTask(std::move(all));
        runTask(std::move(one));
    }
    // Three links rather than four: asking for all and for one of them at the same time does not
    // add a sync.
    EXPECT_EQ(links(), 3u);
    EXPECT_EQ(syncsStarted(*p), 3);

    {
        // The other way round.
        auto one = p->cubit->syncCompany(guidOf(beta));
        auto all = p->cubit->syncAll(true);
        runTask(std::move(one));
        runTask(std::move(all));
    }
    // One link more for both requests. With the single sync begun first, syncAll starts nothing
    // beside or after it.
    EXPECT_EQ(links(), 4u);
    EXPECT_EQ(syncsStarted(*p), 4);

    {
        // A tick that finds a newly opened company, while the user syncs one.
        setOpen(gamma, false);
        // The controller has to see Gamma closed first. Otherwise the reopened company would not
        // be new to it and the tick would have no reason to sync.
        runTask(p->cubit->refresh());
        setOpen(gamma, true);
        now = now.addSecs(60);
        auto tick = p->cubit->tick();
        auto one = p->cubit->syncCompany(guidOf(alpha));
        runTask(std::move(tick));
        runTask(std::move(one));
    }
    EXPECT_EQ(links(), 5u) << "the user's sync of Alpha; the tick backs off";
    EXPECT_EQ(syncsStarted(*p), 5);
    expectOneSyncAtATime(*p, session->repository);
}

TEST_F(Controller, AFailingCompanyShowsItsErrorAndTheOthersGoOn)
{
    auto p = program();
    p->start();
    // Without a count the fault is met only once, so it hits the first company and the other two
    // read their ledgers normally.
    tally->addFault({.kind = "KivLedgers", .action = tsim::FaultAction::Garbage});

    runTask(p->cubit->syncAll(true));

    EXPECT_EQ(links(), 3u);
    ASSERT_EQ(p->state().errors.size(), 1u);
    EXPECT_EQ(p->state().errors.begin()->first, guidOf(alpha)) << "the first company read its ledgers first";
    // The controller shows the same text that was reported to the service, so the user reads one
    // message in both places.
    EXPECT_EQ(serviceCompany(*service, guidOf(alpha))["lastSyncError"], p->state().errors.begin()->second);
    // Each company sync places its company in code-unit order (capitals first);
    // the reload at the end takes the service's list as it comes.
    EXPECT_NE(std::find_if(
                  p->published.begin(), p->published.end(),
                  [](const VeltrixState &s) {
        // Alpha is missing here because its sync failed. The capital G comes before the small b
        // when names are compared by code units.
        return linkedNames(s) == std::vector<std::string>{"Gamma Stores", "beta traders"};
                  }),
              p->published.end());
    // Alpha is back after the reload: its link had reached the service before the ledgers failed.
    EXPECT_EQ(p->state().linked.size(), 3u);

    runTask(p->cubit->syncCompany(guidOf(alpha)));
    // The fault is used up, and a sync that succeeds removes the company's error.
    EXPECT_TRUE(p->state().errors.empty());

    setOpen(beta, false);
    runTask(p->cubit->syncCompany(guidOf(beta)));
    // A company that is not open is reported in the state under its GUID, and the task itself ends
    // normally.
    EXPECT_EQ(p->state().errors,
              (std::map<std::string, std::string>{
                  {guidOf(beta), "That company is not open in Tally. Open it in TallyPrime, then sync."}}));
}

TEST_F(Controller, WithTheLockHeldElsewhereOnlyQuietChecksRun)
{
    auto other = createConnectorLock(kConnectorLockName, lockFolder.path().toStdString());
    // A second lock object on the same folder plays the other program, so no second process is
    // needed.
    ASSERT_TRUE(other->tryAcquire());
    auto p = program();
    p->start();
    const std::size_t before = p->published.size();
    tally->resetRequestCounts();

    for (int i = 0; i < 3; ++i) {
        // Twenty minutes at a time, so the schedule would be due at each tick and only the lock
        // holds the syncs back.
        now = now.addSecs(20 * 60);
        runTask(p->cubit->tick());
    }
    // What the user asks for is refused with the notice's sentence, not silently.
    for (auto ask : std::vector<std::function<QCoro::Task<>()>>{[&] { return p->cubit->syncAll(true); },
                                                                [&] { return p->cubit->syncCompany(guidOf(alpha)); }}) {
        try {
            runTask(ask());
            ADD_FAILURE() << "a sync the lock keeps from running ended as if it ran";
        } catch (const ApiException &refused) {
            EXPECT_EQ(refused.message(),
                      "Another connector on this PC is syncing Tally. The Windows billing app is open on this PC and "
                      "is syncing Tally already. Close it to let this connector sync; it takes over within half a "
                      "minute.");
        }
    }
    // Delivering the queue without the lock does nothing and does not throw, unlike the two syncs
    // above; an exception would come out of runTask and fail the test.
    runTask(p->cubit->sendQueued());

    EXPECT_EQ(session->repository.ops(), std::vector<std::string>{"companies"}) << "the load at the start only";
    EXPECT_EQ(tally->requestCount("KivCompanies"), 3) << "one quiet check per tick";
    EXPECT_TRUE(p->state().elsewhere);
    int flips = 0;
    for (std::size_t i = before; i < p->published.size(); ++i) {
        // Each state is compared with the one before it, and the first is compared with the state
        // before the loop's range. With nothing published earlier the flag counts as false.
        flips += p->published[i].elsewhere != (i == 0 ? false : p->published[i - 1].elsewhere);
        EXPECT_NE(p->published[i].connection, TallyConnection::checking);
    }
    EXPECT_EQ(flips, 1) << "elsewhere is published once";

    // Nobody tells the controller that the lock is free. It finds out when it tries again at its
    // next tick.
    other->release();
    now = now.addSecs(20 * 60);
    runTask(p->cubit->tick());
    EXPECT_FALSE(p->state().elsewhere);
    EXPECT_EQ(links(), 3u);
}

TEST_F(Controller, SigningOutHandsTheLockToTheNextProgramAtItsNextTick)
{
    auto first = program();
    // Each program has its own preferences and schedule but the same lock folder, as two programs
    // on one PC would.
    auto second = program();
    first->start();
    second->start();

    runTask(first->cubit->tick());
    EXPECT_EQ(links(), 3u);
    runTask(second->cubit->tick());
    EXPECT_TRUE(second->state().elsewhere);
    EXPECT_EQ(links(), 3u);

    // Signing out gives up the lock and empties the state right away, without a task to wait for.
    // The second program can therefore take over at its very next tick.
    first->cubit->setAllowed(false);
    EXPECT_TRUE(first->state().linked.empty());
    EXPECT_FALSE(first->state().loaded);
    runTask(first->cubit->tick());
    EXPECT_EQ(links(), 3u) << "a signed-out controller does nothing";

    runTask(second->cubit->tick()); // due: it never ran a scheduled sync
    EXPECT_FALSE(second->state().elsewhere);
    EXPECT_EQ(links(), 6u);
    EXPECT_EQ(linkedNames(second->state()).size(), 3u);
}

TEST_F(Controller, AClosedControllerPublishesNothing)
{
    auto p = program();
    p->start();
    auto all = p->cubit->syncAll(true);
    // Waits until a company is really under way, so that closing interrupts a sync and not just
    // the check before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state().syncing; }));

    p->cubit->close();
    // Counted after close() has returned, so any state published from here on is one too many.
    const std::size_t published = p->published.size();
    auto other = createConnectorLock(kConnectorLockName, lockFolder.path().toStdString());
    EXPECT_TRUE(other->tryAcquire()) << "closing releases the lock";
    other->release();

    // The interrupted task is still run to its end. It has to finish without publishing and
    // without going on to the next company.
    runTask(std::move(all));
    EXPECT_EQ(links(), 1u) << "no company sync starts after closing";
    p->cubit->setAllowed(true);
    // A closed controller accepts these calls and ignores them, even after setAllowed(true).
    runTask(p->cubit->tick());
    runTask(p->cubit->refresh());
    EXPECT_EQ(p->published.size(), published);
}

TEST_F(Controller, AControllerClosedMidPiecePublishesNothing)
{
    auto p = program();
    p->start();
    // Closed the moment the first piece of vouchers is asked for, while its
    // answer is still being read and parsed.
    std::size_t published = 0;
    // Qt calls connected functions in the order they were connected, so the recorder in Program
    // has already stored this state when the controller is closed. The count taken here therefore
    // includes it.
    QObject::connect(p->cubit.get(), &VeltrixCubit::stateChanged, p->cubit.get(), [&](const VeltrixState &state) {
        for (const auto &[guid, progress] : state.progress) {
            // The check for isClosed() makes the closing happen once, even if the state is looked
            // at again.
            if (progress.message == "Uploading vouchers" && !p->cubit->isClosed()) {
                p->cubit->close();
                published = p->published.size();
            }
        }
    });
    auto all = p->cubit->syncAll(true);
    runTask(std::move(all));

    ASSERT_TRUE(p->cubit->isClosed());
    EXPECT_EQ(p->published.size(), published);
    EXPECT_EQ(links(), 1u) << "no company sync starts after closing";
}

TEST_F(Controller, AControllerDestroyedMidSyncLeavesItsWorkHarmlessly)
{
    auto p = program();
    p->start();
    auto all = p->cubit->syncAll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state().syncing; }));
    // Taken before the controller goes, because a call already under way may still add a link
    // afterwards.
    const std::size_t linksBefore = links();

    // The task in all is still suspended when its controller is destroyed. It has to end by itself
    // without using the controller, and the test must not ask p for its state any more.
    p->cubit.reset();
    runTask(std::move(all));

    EXPECT_LE(links(), linksBefore + 1) << "no further company is started";
}

TEST_F(Controller, SigningOutMidSyncStartsNoFurtherCompanyAndLeavesNoUserData)
{
    auto p = program();
    p->start();
    auto all = p->cubit->syncAll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state().syncing; }));

    // Unlike closing, signing out leaves a controller that can be used again. Whatever the rest of
    // the interrupted sync brings back must not refill the state that was just cleared.
    p->cubit->setAllowed(false);
    runTask(std::move(all));

    EXPECT_EQ(links(), 1u) << "the lock is gone: no further company";
    EXPECT_FALSE(p->state().syncing);
    EXPECT_TRUE(p->state().progress.empty());
    EXPECT_TRUE(p->state().linked.empty());
    EXPECT_TRUE(p->state().errors.empty());
    EXPECT_FALSE(p->state().loaded);
    EXPECT_FALSE(p->state().error.has_value());
}

TEST_F(Controller, AnUnlinkedCompanyStaysOutUntilStartedAgain)
{
    auto p = program();
    p->start();
    runTask(p->cubit->syncAll(true));
    // A copy, since unlinking changes the list it came from. The local name hides the fixture's
    // beta, which is why the company's name is written as this->beta below.
    const TallyCompany beta = *p->state().linkedFor(guidOf(this->beta));

    runTask(p->cubit->unlink(beta));
    EXPECT_TRUE(serviceIdOf(this->beta).empty());
    EXPECT_FALSE(p->state().linkedFor(beta.guid));
    EXPECT_EQ(p->state().settings.excluded, std::vector<std::string>{beta.guid});
    EXPECT_NE(p->prefs.read("veltrix")->find(beta.guid), std::string::npos) << "the choice is stored";

    runTask(p->cubit->syncAll(true));
    EXPECT_TRUE(serviceIdOf(this->beta).empty()) << "not linked again";
    // Three links of the first run and two of this one, for Alpha and Gamma.
    EXPECT_EQ(links(), 5u);

    // Takes the company off the excluded list. It is linked again by the next sync, not by this
    // call.
    runTask(p->cubit->setSyncing(beta.guid, true));
    runTask(p->cubit->syncAll(true));
    EXPECT_FALSE(serviceIdOf(this->beta).empty());
    EXPECT_TRUE(p->state().linkedFor(beta.guid).has_value());
}

TEST_F(Controller, TallyGoneAndBackOnAnotherPort)
{
    VeltrixSettings manual;
    manual.autoSync = false;
    auto p = program(manual);
    p->start();
    runTask(p->cubit->syncAll(true));
    ASSERT_EQ(links(), 3u);

    tally->stop();
    now = now.addSecs(60);
    runTask(p->cubit->tick());
    EXPECT_EQ(p->state().connection, TallyConnection::notRunning);
    EXPECT_TRUE(p->state().tallyCompanies.empty());
    EXPECT_EQ(p->state().version, "TallyPrime 7.0") << "the last version known stays";
    EXPECT_EQ(links(), 3u);

    // TallyPrime comes back elsewhere and the user points the connector at it.
    tally->start();
    VeltrixSettings moved = p->state().settings;
    moved.port = tally->port();
    const std::size_t before = p->published.size();
    runTask(p->cubit->saveSettings(moved));
    // Two or more states have to follow, since the second one is looked at next.
    ASSERT_GT(p->published.size(), before + 1);
    // The index before is the first state published by saveSettings, so this is the second. Unlike
    // a tick, a change of settings makes the check visible.
    EXPECT_EQ(p->published[before + 1].connection, TallyConnection::checking) << "a visible check";
    EXPECT_EQ(p->state().connection, TallyConnection::connected);
    EXPECT_EQ(p->state().tallyCompanies.size(), 3u);
    EXPECT_EQ(serviceCompany(*service, guidOf(alpha))["tallyVersion"], "TallyPrime 7.0");
}

TEST_F(Controller, AQueuedVoucherGoesIntoTallyBeforeItsCompanySyncsAndUpWithIt)
{
    setOpen(beta, false);
    setOpen(gamma, false);
    auto p = program();
    p->start();
    runTask(p->cubit->syncAll(true));
    const std::string id = serviceIdOf(alpha);
    const OrderedJson row = service->enqueueOutbox(id, {{"voucher", payment("Written before the sync")}});

    // The queue is emptied first and the books are read afterwards. The other way round, the new
    // voucher would have to wait for another sync to reach the service.
    runTask(p->cubit->syncCompany(guidOf(alpha)));

    EXPECT_EQ(keyed(service->outboxRows(id), "id").at(row["id"].get<std::string>())["status"], "posted");
    bool shown = false;
    for (const VeltrixState &state : p->published) {
        if (!state.progress.empty() && state.progress.begin()->second.message == "Sending vouchers to Tally (1 of 1)")
            shown = true;
    }
    EXPECT_TRUE(shown);
    // The voucher TallyPrime now holds reached the service in the same sync.
    const std::string marker = row["marker"].get<std::string>();
    const std::string guid = tally->read([&](const tsim::Books &books) {
        const tsim::Company &c = *books.openCompany(alpha);
        for (std::uint32_t slot : c.byDate()) {
            // The GUID TallyPrime gave the voucher is not in the queue's row. The marker of the
            // row is written into the narration, and the voucher is found by that.
            if (c.vouchers[slot].narration.find(marker) != std::string::npos)
                return c.voucherGuid(c.vouchers[slot]);
        }
        return std::string();
    });
    ASSERT_FALSE(guid.empty());
    EXPECT_EQ(service->vouchers(id, guid).at("vouchers").size(), 1u);

    // A row the service spoilt is reported on its own; the rows beside it go in.
    OrderedJson undated = payment("No date");
    // A voucher without a date cannot be written to TallyPrime. It is queued before the good one,
    // so the test also shows that delivery goes on past it.
    undated.erase("date");
    const OrderedJson bad = service->enqueueOutbox(id, {{"voucher", undated}});
    const OrderedJson good = service->enqueueOutbox(id, {{"voucher", payment("Written after a bad one")}});
    runTask(p->cubit->syncCompany(guidOf(alpha)));
    auto held = keyed(service->outboxRows(id), "id");
    EXPECT_EQ(held.at(bad["id"].get<std::string>())["status"], "failed");
    EXPECT_EQ(held.at(good["id"].get<std::string>())["status"], "posted");
    EXPECT_EQ(p->state().errors.count(guidOf(alpha)), 0u);

    // A claim the service cannot answer or that cannot be read at all does not
    // keep the company from syncing, nor does it make the sync a failure: its
    // message is the outbox's own, until a claim goes through.
    std::vector<std::string> checked;
    QObject::connect(p->cubit.get(), &VeltrixCubit::outboxChecked, p->cubit.get(),
                     [&](const std::string &companyId) { checked.push_back(companyId); });
    // One claim that is refused and one whose answer cannot be read. Each has to leave the error
    // with the outbox and let the sync run through.
    for (const ssim::FaultKind kind : {ssim::FaultKind::Http500, ssim::FaultKind::MalformedJson}) {
        service->armFault({.endpoint = "claimOutbox", .kind = kind});
        const std::size_t syncsDone = session->repository.count("syncDone");
        runTask(p->cubit->syncCompany(guidOf(alpha)));
        EXPECT_EQ(session->repository.count("syncDone"), syncsDone + 1) << "the sync ran after the failed outbox";
        EXPECT_EQ(p->state().errors.count(guidOf(alpha)), 0u) << "the sync went through";
        ASSERT_EQ(p->state().outboxErrors.count(guidOf(alpha)), 1u);
        EXPECT_FALSE(p->state().outboxErrors.at(guidOf(alpha)).empty());
    }
    // The handler was connected just before the loop, so the list holds one entry for each of the
    // two claims.
    EXPECT_EQ(checked, (std::vector<std::string>{id, id})) << "a failed claim is a check too";
    runTask(p->cubit->syncCompany(guidOf(alpha)));
    EXPECT_EQ(p->state().errors.count(guidOf(alpha)), 0u);
    EXPECT_EQ(p->state().outboxErrors.count(guidOf(alpha)), 0u) << "gone once a claim succeeds";

    // The delivery between syncs reports each check as well, voucher or not.
    checked.clear();
    // Deliveries between syncs are at least a minute apart, so without this step the call could
    // end before making a claim.
    now = now.addSecs(60);
    runTask(p->cubit->sendQueued());
    EXPECT_EQ(checked, std::vector<std::string>{id});
}

// "Check connection" while TallyPrime answers but its companies cannot be read:
// the reason shows at once, stays through the reload of the linked list and
// through syncs, and goes when a later check reads the companies.
TEST_F(Controller, TheReasonACheckFoundStaysUntilACheckSucceeds)
{
    auto p = program();
    p->start();
    ASSERT_EQ(p->state().error, std::nullopt);

    // A count of zero keeps the fault in force until clearFaults(), so every check in between
    // meets it again.
    tally->addFault(
        {.kind = "KivCompanies", .action = tsim::FaultAction::ResponseError, .count = 0, .text = "Memory access violation"});
    runTask(p->cubit->refresh());
    ASSERT_TRUE(p->state().error.has_value()) << "the check's reason is hidden by the reload of the list";
    const std::string reason = *p->state().error;
    // An answer that is an error counts as not running, just like no answer; the reason kept
    // beside it tells the two apart.
    EXPECT_EQ(p->state().connection, TallyConnection::notRunning);
    EXPECT_TRUE(p->state().loaded);

    runTask(p->cubit->syncAll(true)); // checks, finds nothing open, reloads the list
    EXPECT_EQ(p->state().error, reason);
    now = now.addSecs(60);
    runTask(p->cubit->tick());
    EXPECT_EQ(p->state().error, reason);

    tally->clearFaults();
    runTask(p->cubit->refresh());
    EXPECT_EQ(p->state().error, std::nullopt);
    EXPECT_EQ(p->state().connection, TallyConnection::connected);
}

// A lock file that cannot be opened (here a folder in its place) is never taken
// for a lock held: nothing syncs, the reason names the file, and once the path
// is usable again the next tick takes the lock and syncs.
TEST_F(Controller, AnUnusableLockFileStopsEverySyncUntilItIsMended)
{
    const QString lockPath = QDir(lockFolder.path()).filePath(kConnectorLockName);
    // A folder at the path of the lock file cannot be opened as a file, which makes the lock
    // unusable without changing any permissions.
    ASSERT_TRUE(QDir().mkpath(lockPath));
    auto p = program();
    p->start();
    tally->resetRequestCounts();

    runTask(p->cubit->tick());
    runTask(p->cubit->syncAll(true));
    // None of these calls throws, though a lock held by another program makes the two syncs throw.
    // Here the reason is put into the state instead.
    runTask(p->cubit->syncCompany(guidOf(alpha)));
    runTask(p->cubit->sendQueued());

    EXPECT_EQ(links(), 0u) << "a sync ran without the lock";
    ASSERT_TRUE(p->state().error.has_value());
    EXPECT_NE(p->state().error->find(QDir::toNativeSeparators(lockPath).toStdString()), std::string::npos)
        << *p->state().error;
    EXPECT_FALSE(p->state().elsewhere);
    // The single request comes from the tick. The calls of the user end at the lock, before
    // TallyPrime is asked for anything.
    EXPECT_EQ(tally->requestCount("KivCompanies"), 1) << "TallyPrime is still watched at the tick";

    ASSERT_TRUE(QDir(lockPath).removeRecursively());
    now = now.addSecs(60);
    runTask(p->cubit->tick());
    EXPECT_EQ(links(), 3u);
    EXPECT_EQ(p->state().error, std::nullopt);
}

// A connector left running on the Tally PC starts again while the service has
// a passing problem: it stays signed in (as the remembered user of the token's
// firm) and keeps its token; only the service's refusal of the token ends it.
TEST_F(Controller, APassingServiceFaultAtStartKeepsTheSession)
{
    QTemporaryDir prefsFolder;
    PrefsStore prefs(prefsFolder.path());
    runTask(prefs.open());
    const std::string token = *session->tokens.current();
    ApiClient api(session->tokens, QUrl(QString::fromStdString(service->baseUrl())),
                  ApiTimeouts{std::chrono::seconds(5), std::chrono::milliseconds(300)});
    AuthRepository auth(api, prefs);
    // The first restore runs against a working service. It gives the user that the restores during
    // the faults below have to return again.
    const std::optional<AppUser> user = runTask(auth.restore());
    ASSERT_TRUE(user.has_value());

    const struct {
        const char *name;
        ssim::Fault fault;
    } passing[] = {
        {"503", {.endpoint = "me", .kind = ssim::FaultKind::Http503}},
        {"500", {.endpoint = "me", .kind = ssim::FaultKind::Http500}},
        {"unreadable answer", {.endpoint = "me", .kind = ssim::FaultKind::MalformedJson}},
        {"receive timeout", {.endpoint = "me", .kind = ssim::FaultKind::Hang, .hang = std::chrono::seconds(2)}},
        {"connection dropped", {.endpoint = "me", .kind = ssim::FaultKind::DropConnection}},
    };
    for (const auto &row : passing) {
        SCOPED_TRACE(row.name);
        service->armFault(row.fault);
        EXPECT_EQ(runTask(auth.restore()), user);
        EXPECT_EQ(session->tokens.current(), token);
        // Takes away any fault left from this row, so that the next one is tested by its own fault
        // alone.
        service->clearFaults();
    }

    runTask(session->tokens.write(service->issueToken(kOwner, std::chrono::seconds(-60)))); // expired: a 401
    EXPECT_EQ(runTask(auth.restore()), std::nullopt);
    // The refused token is removed, so a later start does not try it again.
    EXPECT_EQ(session->tokens.current(), std::nullopt);
}

namespace {

// Adds up the requests of every kind on both sides, so a stray one shows without the test having
// to name it.
std::int64_t requestsTo(tsim::TallySimServer &tally, ssim::ServiceSimServer &service)
{
    std::int64_t total = 0;
    for (const auto &[kind, count] : tally.requestCounts())
        total += count;
    for (const auto &[name, count] : service.requestCounts())
        total += count;
    return total;
}

} // namespace

TEST_F(Controller, PausedNothingReachesTallyOrTheServiceAcrossARestart)
{
    setOpen(gamma, false);
    auto p = program();
    p->start();
    runTask(p->cubit->tick()); // due: links Alpha and beta
    ASSERT_EQ(links(), 2u);
    service->enqueueOutbox(serviceIdOf(alpha), {{"voucher", payment("While paused")}});

    runTask(p->cubit->setPaused(true));
    EXPECT_TRUE(p->state().settings.paused);
    EXPECT_NE(p->prefs.read("veltrix")->find("\"paused\":true"), std::string::npos) << "stored with the settings";
    // Reset after the pause has been set, so that requests made up to then do not count as made
    // while paused.
    tally->resetRequestCounts();
    service->resetRequestCounts();

    // Everything that would reach out: a due schedule, a company newly opened,
    // the outbox, and the user's own sync buttons.
    auto everything = [&](VeltrixCubit &cubit) {
        for (int i = 0; i < 3; ++i) {
            // Each step is longer than the time after which a forced sync is due, so without the
            // pause every one of these ticks would sync.
            now = now.addSecs(31 * 60);
            runTask(cubit.tick());
        }
        runTask(cubit.syncAll(true));
        // While paused this returns quietly. It does not throw as it does when another program
        // holds the lock.
        runTask(cubit.syncCompany(guidOf(alpha)));
        runTask(cubit.sendQueued());
    };
    setOpen(gamma, true);
    everything(*p->cubit);
    EXPECT_EQ(requestsTo(*tally, *service), 0);
    auto other = createConnectorLock(kConnectorLockName, lockFolder.path().toStdString());
    // Taking the lock here shows that pausing released it and that the calls above did not take it
    // again.
    EXPECT_TRUE(other->tryAcquire()) << "a paused connector leaves the PC's lock to others";
    other->release();

    // A restart reads the pause back and starts without checking anything.
    p->cubit = std::make_unique<VeltrixCubit>(
        session->repository, p->prefs, true, createConnectorLock(kConnectorLockName, lockFolder.path().toStdString()),
        [](const std::string &host, int port) { return std::make_unique<TallyClient>(host, port, quickTally()); },
        [this] { return now; });
    // The pause comes from the stored preferences, as nothing is written between the two
    // controllers. The state is checked right after this call without waiting, so a paused start
    // has to be complete when it returns.
    p->cubit->start();
    EXPECT_TRUE(p->state().settings.paused);
    EXPECT_TRUE(p->state().loaded) << "the list says why it is empty instead of loading forever";
    EXPECT_EQ(p->state().error, "Syncing is paused. Press Resume syncing, or Check connection, to load your Tally "
                                "companies.");
    everything(*p->cubit);
    // A request sent in the background would not have been counted yet. The short wait lets the
    // event loop run, so that it would show.
    QTest::qWait(50);
    EXPECT_EQ(requestsTo(*tally, *service), 0);
    EXPECT_EQ(links(), 2u);

    // "Check connection" is the user's own question: it is answered.
    runTask(p->cubit->refresh());
    EXPECT_EQ(p->state().connection, TallyConnection::connected);
    EXPECT_FALSE(p->state().error.has_value());
    EXPECT_EQ(p->state().linked.size(), 2u);
    EXPECT_GT(tally->requestCount("KivCompanies"), 0);
    // The check loads the list and shows the connection but starts no sync while the pause lasts.
    EXPECT_EQ(links(), 2u);

    runTask(p->cubit->setPaused(false));
    EXPECT_FALSE(p->state().settings.paused);
    now = now.addSecs(31 * 60);
    runTask(p->cubit->tick());
    // The two links from before the pause and three new ones.
    EXPECT_EQ(links(), 5u) << "resumed: the due sync runs again, Gamma with it";
}

TEST_F(Controller, PausingMidSyncStartsNoFurtherCompany)
{
    auto p = program();
    p->start();
    auto all = p->cubit->syncAll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state().syncing; }));
    // The pause is asked for while the first company is still under way, and both tasks are then
    // run to their end. The outcome must be one finished company, not one cut off.
    auto pause = p->cubit->setPaused(true);
    runTask(std::move(all));
    runTask(std::move(pause));
    EXPECT_EQ(links(), 1u) << "the company under way finishes, no other starts";
    EXPECT_FALSE(p->state().syncing);
}

TEST_F(Controller, TheActivityTellsWhatHappenedNewestFirst)
{
    setOpen(beta, false);
    setOpen(gamma, false);
    auto p = program();
    p->start();
    // With a count of zero the fault lasts until it is cleared, so reading the vouchers fails in
    // the first tick however often they are asked for.
    tally->addFault({.kind = "KivVouchers", .action = tsim::FaultAction::HttpStatus, .count = 0});
    runTask(p->cubit->tick()); // due: Alpha's sync fails at its vouchers
    tally->clearFaults();
    // Long enough for the schedule to be due again. The failed sync left the company's counters as
    // they were, so this one has work to do.
    now = now.addSecs(31 * 60);
    runTask(p->cubit->tick()); // due again: it goes through
    runTask(p->cubit->setPaused(true));

    std::vector<ActivityKind> kinds;
    for (const ActivityEvent &event : p->cubit->activity().newestFirst())
        kinds.push_back(event.kind);
    EXPECT_EQ(kinds, (std::vector<ActivityKind>{ActivityKind::paused, ActivityKind::syncFinished, ActivityKind::syncStarted,
                                                ActivityKind::syncFailed, ActivityKind::syncStarted,
                                                ActivityKind::tallyAppeared, ActivityKind::signedIn}));
    // In this order entry 1 is the finished sync and entry 3 the failed one, with the start of the
    // second sync between them.
    const std::vector<ActivityEvent> events = p->cubit->activity().newestFirst();
    EXPECT_EQ(events[1].text, "Alpha Agencies synced: 60 vouchers, 55 ledgers, 20 stock items on the service");
    EXPECT_EQ(events[1].at, now);
    // Searching backwards from position 0 can only match at the very start, so this tests how the
    // text begins and leaves the rest, the reason, open.
    EXPECT_EQ(events[3].text.rfind("Sync of Alpha Agencies failed: ", 0), 0u) << events[3].text;
}
