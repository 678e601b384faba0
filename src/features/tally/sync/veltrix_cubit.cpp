#include "features/tally/sync/veltrix_cubit.h"

#include "core/api_exception.h"
#include "core/prefs_store.h"
#include "data/models/app_user.h"
#include "data/repositories/tally_repository.h"
#include "features/tally/gateway/tally_client.h"
#include "features/tally/sync/failure_message.h"
#include "features/tally/sync/sync_log.h"

#include <QString>

#include <algorithm>
#include <set>
#include <utility>

namespace veltrix {

namespace {

const char *const kSettingsKey = "veltrix";
const char *const kNotOpen = "That company is not open in Tally. Open it in TallyPrime, then sync.";
const char *const kPausedList = "Syncing is paused. Press Resume syncing, or Check connection, to load your Tally companies.";
constexpr int kTickMs = 30 * 1000;
constexpr qint64 kFullSyncEveryMs = 30LL * 60 * 1000;
constexpr qint64 kOutboxEveryMs = 60LL * 1000;
constexpr int kBatchSize = 200;

void logDelivery(const TallyCompanyInfo &company, const TallyOutboxReport &report)
{
    if (report.sent == 0 && report.unsettled.empty())
        return;
    qCInfo(lcSync).noquote() << "Outbox of" << QString::fromStdString(company.name) << "delivered:" << report.sent
                             << "into Tally," << report.unsettled.size() << "outcome(s) still unknown";
}

std::string deliveryText(const TallyCompanyInfo &company, const TallyOutboxReport &report)
{
    std::string text = company.name + ": " + std::to_string(report.sent)
                       + " voucher(s) from the billing app written "
                         "into Tally";
    if (!report.unsettled.empty())
        text += ", " + std::to_string(report.unsettled.size()) + " outcome(s) still unknown";
    return text;
}

std::string hostAndPort(const VeltrixSettings &settings)
{
    return settings.host + ":" + std::to_string(settings.port);
}

} // namespace

// How overlapping work is kept apart. The controller and its coroutines run on
// the UI thread (only the parsing of TallyPrime's answers is handed to the
// sync's worker, which touches none of this), so "at the same time" means
// "interleaved at a co_await"; these rules decide what
// each coroutine may still do when it resumes.
//
// 1. One piece of exclusive work at a time. Syncing companies (syncAll,
//    syncCompany, newly opened companies found by a tick) and delivering the
//    outbox (sendQueued) are exclusive: each starts only through beginWork(),
//    which refuses while another runs (`Shared::busy`, held by a WorkScope for
//    the whole operation; `state.syncing`, set by syncOne for one company) and
//    while another program holds the PC's lock (own()). Checking TallyPrime,
//    reloading the linked list and saving settings are not exclusive: they may
//    run beside a sync and only publish what they found.
// 2. Nothing after close. `Shared` outlives the controller inside running
//    coroutines; after every wait they check `alive` (false once closed or
//    destroyed) before touching the controller, and update() publishes
//    nothing once closed.
// 3. Nothing of a user who has gone. `session` moves on whenever the user may
//    no longer connect; work begun before then (current(session) is false)
//    starts no further company and publishes no per-user data.
struct VeltrixCubit::Shared {
    bool alive = true;
    bool busy = false;
    int session = 0;

    bool current(int begunIn) const { return alive && session == begunIn; }
};

// Holds the controller's busy flag for one piece of exclusive work.
class VeltrixCubit::WorkScope {
public:
    explicit WorkScope(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { m_shared->busy = true; }
    WorkScope(WorkScope &&other) noexcept : m_shared(std::move(other.m_shared)) { }
    ~WorkScope()
    {
        if (m_shared)
            m_shared->busy = false;
    }
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;
    WorkScope &operator=(WorkScope &&) = delete;

private:
    std::shared_ptr<Shared> m_shared;
};

bool tallyAllowedFor(const AppUser *user)
{
    return user && !user->master && user->role != "salesman";
}

VeltrixCubit::VeltrixCubit(TallyRepository &repository, PrefsStore &prefs, bool allowed,
                           std::unique_ptr<ConnectorLock> lock, ClientFactory clientFactory, Clock clock, QObject *parent)
    : QObject(parent), m_repository(repository), m_prefs(prefs), m_clientFactory(std::move(clientFactory)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })), m_lock(std::move(lock)),
      m_initialAllowed(allowed), m_shared(std::make_shared<Shared>())
{
    if (!m_clientFactory) {
        m_clientFactory = [](const std::string &host, int port) { return std::make_unique<TallyClient>(host, port); };
    }
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

VeltrixCubit::~VeltrixCubit()
{
    close();
    m_shared->alive = false;
}

void VeltrixCubit::update(const std::function<void(VeltrixState &)> &change)
{
    if (m_closed)
        return;
    VeltrixState next = m_state;
    change(next);
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged(m_state);
    noteConnection();
}

void VeltrixCubit::note(ActivityKind kind, std::string text)
{
    if (m_closed)
        return;
    m_activity.add({m_clock(), kind, std::move(text)});
    Q_EMIT activityAdded(m_activity.newestFirst(1).front());
}

void VeltrixCubit::noteConnection()
{
    // Only the outcome of a check counts; "checking" and repeats are no news.
    const TallyConnection connection = m_state.connection;
    if (connection != TallyConnection::connected && connection != TallyConnection::notRunning)
        return;
    const bool answered = connection == TallyConnection::connected;
    if (m_tallyAnswered == answered)
        return;
    m_tallyAnswered = answered;
    const std::string where = hostAndPort(m_state.settings);
    if (answered)
        note(ActivityKind::tallyAppeared, m_state.version.value_or("TallyPrime") + " answered on " + where + " with "
                                              + std::to_string(m_state.tallyCompanies.size()) + " company(ies) open");
    else
        note(ActivityKind::tallyGone, "Tally is not answering on " + where);
}

std::unique_ptr<TallyClient> VeltrixCubit::tally() const
{
    return m_clientFactory(m_state.settings.host, static_cast<int>(m_state.settings.port));
}

void VeltrixCubit::start()
{
    if (const auto text = m_prefs.read(kSettingsKey)) {
        try {
            const VeltrixSettings settings = VeltrixSettings::fromJson(nlohmann::json::parse(*text));
            update([&](VeltrixState &s) { s.settings = settings; });
        } catch (const std::exception &error) {
            // Unreadable settings are ignored as a whole; the defaults stay and are
            // written back the next time the user saves.
            qCWarning(lcSync) << "Stored connector settings unreadable, defaults used:" << error.what();
        }
    }
    setAllowed(m_initialAllowed);
}

void VeltrixCubit::close()
{
    if (m_closed)
        return;
    // Running work stops at its next wait: the lock is no longer ours.
    m_shared->alive = false;
    if (m_lock)
        m_lock->release();
    m_timer.stop();
    m_closed = true;
    m_allowed = false;
}

bool VeltrixCubit::due() const
{
    return isSyncDue(m_state.settings, m_state.lastAutoSync, m_clock());
}

void VeltrixCubit::setAllowed(bool allowed)
{
    if (m_closed)
        return;
    if (allowed != m_allowed)
        note(allowed ? ActivityKind::signedIn : ActivityKind::signedOut,
             allowed ? "Signed in with an account that may sync Tally" : "Signed out");
    m_allowed = allowed;
    m_timer.stop();
    if (allowed) {
        if (!paused())
            refresh();
        else
            // The list is not asked for while paused; say so instead of loading forever.
            update([](VeltrixState &s) {
                s.loaded = true;
                s.error = kPausedList;
            });
        m_timer.start();
    } else {
        ++m_shared->session;
        m_lock->release();
        m_lockProblem.reset();
        update([](VeltrixState &s) {
            s.linked.clear();
            s.progress.clear();
            s.errors.clear();
            s.outboxErrors.clear();
            s.loaded = false;
            s.error.reset();
        });
    }
}

std::optional<VeltrixCubit::WorkScope> VeltrixCubit::beginWork()
{
    if (paused() || m_shared->busy || m_state.syncing || !own())
        return std::nullopt;
    return WorkScope(m_shared);
}

bool VeltrixCubit::own()
{
    bool got = false;
    std::optional<std::string> problem;
    try {
        got = m_lock->tryAcquire();
    } catch (...) {
        // A lock file that cannot be used: no sync runs, the reason stays in view
        // above the list, and the next tick tries again.
        problem = ApiException::fromCurrent().message();
    }
    if (problem != m_lockProblem && problem)
        qCWarning(lcSync).noquote() << "PC lock unusable:" << QString::fromStdString(*problem);
    if (problem) {
        m_lockProblem = problem;
        update([&](VeltrixState &s) { s.error = problem; });
        return false;
    }
    if (m_lockProblem) {
        update([&](VeltrixState &s) {
            if (s.error == m_lockProblem)
                s.error.reset();
        });
        m_lockProblem.reset();
    }
    if (got == m_state.elsewhere) {
        qCInfo(lcSync) << (got ? "PC lock taken: this program syncs TallyPrime"
                               : "PC lock held by another program: not syncing");
        update([got](VeltrixState &s) { s.elsewhere = !got; });
    }
    return got;
}

void VeltrixCubit::refuseIfElsewhere() const
{
    if (m_state.elsewhere && !m_closed)
        throw ApiException(elsewhereMessage());
}

QCoro::Task<> VeltrixCubit::refresh()
{
    auto check = checkTally(false);
    if (m_allowed) {
        auto linked = loadLinked();
        co_await check;
        co_await linked;
    } else {
        co_await check;
    }
}

QCoro::Task<> VeltrixCubit::checkTally(bool quiet)
{
    const auto shared = m_shared;
    if (!quiet)
        update([](VeltrixState &s) { s.connection = TallyConnection::checking; });

    const std::unique_ptr<TallyClient> client = tally();
    const bool running = co_await client->isRunning();
    if (!shared->alive)
        co_return;
    if (!running) {
        update([](VeltrixState &s) {
            s.connection = TallyConnection::notRunning;
            s.tallyCompanies.clear();
        });
        co_return;
    }

    std::optional<std::string> failure;
    try {
        std::optional<std::string> version = co_await client->version();
        std::vector<TallyCompanyInfo> companies = co_await client->companies();
        if (!shared->alive)
            co_return;
        // The reason a check found stays in view until a later check reads the list.
        const std::optional<std::string> solved = std::exchange(m_tallyProblem, std::nullopt);
        update([&](VeltrixState &s) {
            s.connection = TallyConnection::connected;
            if (version)
                s.version = std::move(version);
            s.tallyCompanies = std::move(companies);
            if (solved && s.error == solved)
                s.error = m_lockProblem;
        });
    } catch (...) {
        failure = failureMessage(std::current_exception());
    }
    if (failure && shared->alive) {
        qCWarning(lcSync).noquote() << "Companies of TallyPrime unreadable:" << QString::fromStdString(*failure);
        m_tallyProblem = failure;
        update([&](VeltrixState &s) {
            s.connection = TallyConnection::notRunning;
            s.tallyCompanies.clear();
            s.error = failure;
        });
    }
}

QCoro::Task<> VeltrixCubit::loadLinked()
{
    const auto shared = m_shared;
    const int session = shared->session;
    std::optional<std::string> failure;
    try {
        std::vector<TallyCompany> list = co_await m_repository.companies();
        if (!shared->current(session))
            co_return;
        update([&](VeltrixState &s) {
            s.linked = std::move(list);
            s.loaded = true;
            // What still stands in the way, if anything: TallyPrime's list, the lock.
            s.error = m_tallyProblem ? m_tallyProblem : m_lockProblem;
        });
    } catch (...) {
        failure = ApiException::from(std::current_exception()).message();
    }
    if (failure && shared->current(session)) {
        update([&](VeltrixState &s) {
            s.loaded = true;
            s.error = failure;
        });
    }
}

QCoro::Task<> VeltrixCubit::syncAll(bool force)
{
    const auto shared = m_shared;
    const std::optional<WorkScope> work = beginWork();
    if (!work) {
        refuseIfElsewhere();
        co_return;
    }
    const int session = shared->session;

    co_await checkTally(false);
    if (!shared->current(session))
        co_return;
    const std::vector<TallyCompanyInfo> companies = m_state.tallyCompanies;
    for (const TallyCompanyInfo &company : companies) {
        if (m_state.settings.isExcluded(company.guid))
            continue;
        co_await syncOne(company, force);
        if (!shared->current(session) || paused())
            co_return;
    }
    co_await loadLinked();
}

QCoro::Task<> VeltrixCubit::syncCompany(std::string guid)
{
    const auto shared = m_shared;
    const std::optional<WorkScope> work = beginWork();
    if (!work) {
        refuseIfElsewhere();
        co_return;
    }
    const int session = shared->session;

    co_await checkTally(false);
    if (!shared->current(session))
        co_return;
    const auto &open = m_state.tallyCompanies;
    const auto it = std::find_if(open.begin(), open.end(), [&](const TallyCompanyInfo &c) { return c.guid == guid; });
    if (it == open.end()) {
        update([&](VeltrixState &s) { s.errors[guid] = kNotOpen; });
        co_return;
    }
    const TallyCompanyInfo company = *it;
    co_await syncOne(company, true);
    if (!shared->current(session))
        co_return;
    co_await loadLinked();
}

QCoro::Task<> VeltrixCubit::syncOne(TallyCompanyInfo info, bool force, bool sendFirst)
{
    const auto shared = m_shared;
    const int session = shared->session;
    const std::string guid = info.guid;
    update([&](VeltrixState &s) {
        s.syncing = true;
        s.progress = {{guid, TallySyncProgress{"Starting", 0.0}}};
        s.errors.erase(guid);
    });

    const ProgressCallback onProgress = [this, shared, guid](const TallySyncProgress &progress) {
        if (!shared->alive)
            return;
        update([&](VeltrixState &s) { s.progress = {{guid, progress}}; });
    };

    // The client, and the sync that borrows it, live in this frame until the
    // sync ends, even if the controller goes away meanwhile.
    const std::unique_ptr<TallyClient> client = tally();
    TallySync sync(*client, m_repository, kBatchSize, m_clock);
    const std::optional<TallyCompany> linked = m_state.linkedFor(guid);
    const std::optional<std::string> version = m_state.version;
    qCInfo(lcSync).noquote() << "Sync of" << QString::fromStdString(info.name) << "started"
                             << (force ? "(in full)" : "(changes only)");
    note(ActivityKind::syncStarted, "Sync of " + info.name + " started" + (force ? " (in full)" : " (changes only)"));

    // The outbox goes first, but its failure (the claim refused or unreadable)
    // must not keep the company from being synced: it has a line of its own.
    bool sent = false;
    if (sendFirst && linked) {
        try {
            const TallyOutboxReport report = co_await deliver(sync, info, linked->id, onProgress);
            sent = report.sent > 0;
        } catch (...) {
            qCWarning(lcSync).noquote() << "Outbox of" << QString::fromStdString(info.name) << "not delivered:"
                                        << QString::fromStdString(failureMessage(std::current_exception()));
        }
        if (!shared->alive)
            co_return;
    }

    std::optional<std::string> failure;
    try {
        // A voucher just written into TallyPrime moved its counters: sync in full.
        const TallyCompany company = co_await sync.sync(info, force || sent, onProgress, version);
        qCInfo(lcSync).noquote() << "Sync of" << QString::fromStdString(info.name) << "done:" << company.voucherCount
                                 << "vouchers," << company.ledgerCount << "ledgers," << company.stockItemCount
                                 << "stock items on the service";
        if (shared->alive)
            note(ActivityKind::syncFinished, info.name + " synced: " + std::to_string(company.voucherCount)
                                                 + " vouchers, " + std::to_string(company.ledgerCount) + " ledgers, "
                                                 + std::to_string(company.stockItemCount) + " stock items on the service");
        if (shared->current(session)) {
            update([&](VeltrixState &s) {
                std::erase_if(s.linked, [&](const TallyCompany &c) { return c.guid == company.guid; });
                s.linked.push_back(company);
                // Code-unit order, as the service and the list screen compare names.
                std::stable_sort(s.linked.begin(), s.linked.end(), [](const TallyCompany &a, const TallyCompany &b) {
                    return QString::fromStdString(a.name) < QString::fromStdString(b.name);
                });
            });
        }
    } catch (...) {
        failure = failureMessage(std::current_exception());
        qCWarning(lcSync).noquote() << "Sync of" << QString::fromStdString(info.name)
                                    << "failed:" << QString::fromStdString(*failure);
    }
    if (!shared->alive)
        co_return;
    if (failure)
        note(ActivityKind::syncFailed, "Sync of " + info.name + " failed: " + *failure);
    update([&](VeltrixState &s) {
        if (failure && shared->session == session)
            s.errors[guid] = *failure;
        s.syncing = false;
        s.progress.clear();
    });
}

QCoro::Task<> VeltrixCubit::tick()
{
    const auto shared = m_shared;
    if (paused()) {
        // A paused connector must not keep another program on this PC from syncing.
        if (!shared->busy && !m_state.syncing)
            m_lock->release();
        co_return;
    }
    if (!m_allowed || shared->busy || m_state.syncing)
        co_return;

    if (!own()) {
        // Another program syncs this PC; keep watching TallyPrime only.
        co_await checkTally(true);
        co_return;
    }

    if (due()) {
        const QDateTime now = m_clock();
        const bool full = !m_lastFullSync || m_lastFullSync->msecsTo(now) >= kFullSyncEveryMs;
        update([&](VeltrixState &s) { s.lastAutoSync = now; });
        if (full)
            m_lastFullSync = now;
        try {
            co_await syncAll(full);
        } catch (...) {
            // The lock is ours here; whatever stopped the run is on the rows already.
            qCWarning(lcSync).noquote() << "Scheduled sync not run:"
                                        << QString::fromStdString(failureMessage(std::current_exception()));
        }
        co_return;
    }

    const int session = shared->session;
    std::set<std::string> known;
    for (const TallyCompanyInfo &company : m_state.tallyCompanies)
        known.insert(company.guid);
    co_await checkTally(true);
    if (!shared->current(session))
        co_return;

    std::vector<TallyCompanyInfo> opened;
    for (const TallyCompanyInfo &company : m_state.tallyCompanies) {
        if (!known.contains(company.guid) && !m_state.settings.isExcluded(company.guid))
            opened.push_back(company);
    }
    if (!opened.empty()) {
        // Something else may have started a sync while we were checking.
        const std::optional<WorkScope> work = beginWork();
        if (!work)
            co_return;
        for (const TallyCompanyInfo &company : opened) {
            co_await syncOne(company, false);
            if (!shared->current(session) || paused())
                co_return;
        }
        co_await loadLinked();
        co_return;
    }

    const QDateTime now = m_clock();
    if (!m_lastOutboxCheck || m_lastOutboxCheck->msecsTo(now) >= kOutboxEveryMs) {
        m_lastOutboxCheck = now;
        co_await sendQueued();
    }
}

QCoro::Task<> VeltrixCubit::sendQueued()
{
    const auto shared = m_shared;
    if (m_state.connection != TallyConnection::connected)
        co_return;
    const std::optional<WorkScope> work = beginWork();
    if (!work)
        co_return;
    const int session = shared->session;

    const std::vector<TallyCompanyInfo> companies = m_state.tallyCompanies;
    for (const TallyCompanyInfo &company : companies) {
        const std::optional<TallyCompany> linked = m_state.linkedFor(company.guid);
        if (!linked || m_state.settings.isExcluded(company.guid))
            continue;
        bool sent = false;
        try {
            const std::unique_ptr<TallyClient> client = tally();
            TallySync sync(*client, m_repository, kBatchSize, m_clock);
            const TallyOutboxReport report = co_await deliver(sync, company, linked->id, {});
            sent = report.sent > 0;
        } catch (...) {
            // A later tick delivers again; the company's row says why meanwhile.
            qCWarning(lcSync).noquote() << "Outbox of" << QString::fromStdString(company.name) << "not delivered:"
                                        << QString::fromStdString(failureMessage(std::current_exception()));
        }
        if (!shared->current(session))
            co_return;
        if (sent)
            co_await syncOne(company, true, false);
        if (!shared->current(session) || paused())
            co_return;
    }
}

QCoro::Task<TallyOutboxReport> VeltrixCubit::deliver(TallySync &sync, TallyCompanyInfo info, std::string companyId,
                                                     ProgressCallback onProgress)
{
    const auto shared = m_shared;
    const int session = shared->session;
    const std::string guid = info.guid;
    std::exception_ptr error;
    std::optional<std::string> failure;
    TallyOutboxReport report;
    try {
        report = co_await sync.sendOutbox(info, companyId, std::move(onProgress));
    } catch (...) {
        error = std::current_exception();
        failure = failureMessage(error);
    }
    if (shared->current(session)) {
        const auto before = m_state.outboxErrors.find(guid);
        if (failure && (before == m_state.outboxErrors.end() || before->second != *failure))
            note(ActivityKind::delivery,
                 "Vouchers waiting in the service for " + info.name + " could not be fetched: " + *failure);
        update([&](VeltrixState &s) {
            if (failure)
                s.outboxErrors[guid] = *failure;
            else
                s.outboxErrors.erase(guid);
        });
        if (!failure) {
            logDelivery(info, report);
            if (report.sent > 0 || !report.unsettled.empty())
                note(ActivityKind::delivery, deliveryText(info, report));
        }
        Q_EMIT outboxChecked(companyId);
    }
    if (error)
        std::rethrow_exception(error);
    co_return report;
}

QCoro::Task<> VeltrixCubit::saveSettings(VeltrixSettings settings, std::function<void()> onStored)
{
    const auto shared = m_shared;
    const bool moved = settings.host != m_state.settings.host || settings.port != m_state.settings.port;
    update([&](VeltrixState &s) { s.settings = settings; });
    co_await m_prefs.write(kSettingsKey, settings.toJson().dump());
    if (onStored)
        onStored();
    if (moved && shared->alive && !settings.paused)
        co_await checkTally(false);
}

QCoro::Task<> VeltrixCubit::setPaused(bool paused)
{
    const auto shared = m_shared;
    if (paused == this->paused())
        co_return;
    co_await storePaused(paused);
    if (!paused && shared->alive && m_allowed)
        co_await refresh();
}

QCoro::Task<> VeltrixCubit::resumeAndSyncAll()
{
    const auto shared = m_shared;
    if (paused())
        co_await storePaused(false);
    if (shared->alive)
        co_await syncAll(true);
}

QCoro::Task<> VeltrixCubit::storePaused(bool paused)
{
    VeltrixSettings next = m_state.settings;
    next.paused = paused;
    qCInfo(lcSync) << (paused ? "Syncing paused" : "Syncing resumed");
    note(paused ? ActivityKind::paused : ActivityKind::resumed, paused ? "Syncing paused" : "Syncing resumed");
    co_await saveSettings(std::move(next));
}

QCoro::Task<> VeltrixCubit::setSyncing(std::string guid, bool on)
{
    co_await saveSettings(m_state.settings.withSyncing(guid, on));
}

QCoro::Task<> VeltrixCubit::unlink(TallyCompany company)
{
    const auto shared = m_shared;
    co_await m_repository.unlink(company.id);
    if (!shared->alive)
        co_return;
    // An excluded company is skipped by every sync, so it is not linked again.
    co_await setSyncing(company.guid, false);
    if (!shared->alive)
        co_return;
    update([&](VeltrixState &s) { std::erase_if(s.linked, [&](const TallyCompany &c) { return c.id == company.id; }); });
}

} // namespace veltrix
