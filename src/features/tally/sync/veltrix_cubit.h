#pragma once

#include "features/tally/sync/activity_log.h"
#include "features/tally/sync/connector_lock.h"
#include "features/tally/sync/tally_sync.h"
#include "features/tally/sync/veltrix_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace veltrix {

struct AppUser;
class PrefsStore;
class TallyClient;
class TallyRepository;

// May this user connect TallyPrime: signed in, not the master admin, not a salesman.
bool tallyAllowedFor(const AppUser *user);

// The connector's controller: holds and publishes the VeltrixState the screens
// show, and decides when TallyPrime is checked, companies synced and the
// service's outbox delivered. Everything runs on the UI thread; at most one
// company sync runs at a time, and only while this program holds the PC's lock.
class VeltrixCubit : public QObject {
    Q_OBJECT

public:
    using ClientFactory = std::function<std::unique_ptr<TallyClient>(const std::string &host, int port)>;

    VeltrixCubit(TallyRepository &repository, PrefsStore &prefs, bool allowed, std::unique_ptr<ConnectorLock> lock,
                 ClientFactory clientFactory = {}, Clock clock = {}, QObject *parent = nullptr);
    ~VeltrixCubit() override;

    const VeltrixState &state() const { return m_state; }
    // What the connector did and saw lately, kept in memory only.
    const ActivityLog &activity() const { return m_activity; }
    bool isClosed() const { return m_closed; }

    // Loads the settings, then applies the allowed value given at construction.
    void start();
    // Stops everything: releases the lock, stops the tick, ignores further
    // allowed values, and publishes nothing more.
    void close();

    bool due() const;

    QCoro::Task<> refresh();
    // Both raise an ApiException with the lock notice's sentence when another
    // program on this PC holds the sync lock: the user asked, and nothing ran.
    QCoro::Task<> syncAll(bool force);
    QCoro::Task<> syncCompany(std::string guid);
    QCoro::Task<> setSyncing(std::string guid, bool on);
    QCoro::Task<> unlink(TallyCompany company);
    // Publishes and stores the settings, then checks TallyPrime again when its
    // host or port changed. `onStored` runs once the settings are on disk,
    // before that check; a failed write fails the task instead.
    QCoro::Task<> saveSettings(VeltrixSettings settings, std::function<void()> onStored = {});

    // Pausing keeps everything away from TallyPrime and the service until
    // resumed: no tick work, no sync, no delivery, no check but the one the user
    // asks for with refresh(). A company sync already under way finishes; no
    // further one starts. The choice is stored with the settings, so it lasts
    // across restarts. Resuming checks TallyPrime and reloads the list again.
    QCoro::Task<> setPaused(bool paused);
    bool paused() const { return m_state.settings.paused; }
    // "Sync now" while paused, once the user agreed to resume.
    QCoro::Task<> resumeAndSyncAll();

    // One beat of the 30-second timer. Public so tests can drive the schedule
    // with an injected clock instead of waiting.
    QCoro::Task<> tick();
    // Outbox delivery for every linked open company, between syncs.
    QCoro::Task<> sendQueued();

public Q_SLOTS:
    // The stream of "may connect" values from the session.
    void setAllowed(bool allowed);

Q_SIGNALS:
    void stateChanged(const veltrix::VeltrixState &state);
    void activityAdded(const veltrix::ActivityEvent &event);
    // The outbox of the linked company with this id was just checked (claimed,
    // or the claim failed): what waits there may have changed.
    void outboxChecked(const std::string &companyId);

private:
    // The rules for overlapping work are written at the top of the source.
    struct Shared;
    class WorkScope;

    QCoro::Task<> checkTally(bool quiet);
    QCoro::Task<> loadLinked();
    QCoro::Task<> syncOne(TallyCompanyInfo info, bool force, bool sendFirst = true);
    QCoro::Task<> storePaused(bool paused);
    // Starts exclusive work (a sync or a delivery) unless some is running or
    // another program holds the PC's lock; the scope ends it.
    std::optional<WorkScope> beginWork();
    bool own();
    // Raises the lock notice when the work just refused is another program's to do.
    void refuseIfElsewhere() const;
    // The outbox of one linked company, delivered; its fetch failure is kept in
    // `outboxErrors` and raised, a success clears it.
    QCoro::Task<TallyOutboxReport> deliver(TallySync &sync, TallyCompanyInfo info, std::string companyId,
                                           ProgressCallback onProgress);
    std::unique_ptr<TallyClient> tally() const;
    void update(const std::function<void(VeltrixState &)> &change);
    void note(ActivityKind kind, std::string text);
    void noteConnection();

    TallyRepository &m_repository;
    PrefsStore &m_prefs;
    ClientFactory m_clientFactory;
    Clock m_clock;
    std::unique_ptr<ConnectorLock> m_lock;
    bool m_initialAllowed;
    bool m_allowed = false;
    bool m_closed = false;
    QTimer m_timer;
    std::optional<QDateTime> m_lastFullSync;
    std::optional<QDateTime> m_lastOutboxCheck;
    std::optional<std::string> m_lockProblem; // why the lock file cannot be used, while it cannot
    std::optional<std::string> m_tallyProblem; // why TallyPrime's companies could not be read, until they can
    std::shared_ptr<Shared> m_shared;
    VeltrixState m_state;
    ActivityLog m_activity;
    std::optional<bool> m_tallyAnswered; // as last noted in the activity
};

} // namespace veltrix
