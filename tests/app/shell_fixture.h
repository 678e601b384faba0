#pragma once

// The program's objects over a real stand-in service on loopback, with the
// token in memory, a spy for the PC's lock and a count of TallyPrime checks.

#include "app/composition/allowed_stream.h"
#include "app/composition/composition.h"
#include "app/connector_app.h"
#include "app/main.h"
#include "app/session_gate.h"
#include "core/api_client.h"
#include "core/prefs_store.h"
#include "core/token_store.h"
#include "data/repositories/auth_repository.h"
#include "data/repositories/tally_repository.h"
#include "features/auth/ui/login_screen.h"
#include "features/tally/gateway/tally_client.h"
#include "features/tally/sync/connector_lock.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "service_sim_server.h"

#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace veltrix::test {

inline constexpr const char *kPassword = "  pass word  "; // blanks that must reach the service

struct LockSpy {
    int acquires = 0;
    int releases = 0;
};

class SpyLock final : public ConnectorLock {
public:
    explicit SpyLock(std::shared_ptr<LockSpy> spy) : m_spy(std::move(spy)) { }
    bool tryAcquire() override
    {
        ++m_spy->acquires;
        return true;
    }
    void release() override { ++m_spy->releases; }

private:
    std::shared_ptr<LockSpy> m_spy;
};

// A credential store that answers after a short wait, as the platform's does.
class SlowTokenStore final : public TokenStore {
public:
    QCoro::Task<std::optional<std::string>> read() override
    {
        co_await pause();
        std::optional<std::string> copy = m_token;
        co_return copy;
    }
    QCoro::Task<void> write(std::string token) override
    {
        co_await pause();
        m_token = std::move(token);
    }
    QCoro::Task<void> clear() override
    {
        co_await pause();
        m_token.reset();
    }

private:
    // The timer belongs to the store: work still waiting when the store goes
    // away is never resumed into a test that has ended.
    QCoro::Task<void> pause()
    {
        QPointer<QTimer> timer = new QTimer(&m_timers);
        timer->setSingleShot(true);
        timer->start(30);
        co_await *timer;
        delete timer.data();
    }
    QObject m_timers;
    std::optional<std::string> m_token;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service_sim::ServiceSimOptions options;
        options.passwordIterations = 1000;
        server = std::make_unique<service_sim::ServiceSimServer>(options);
        server->start();
        addAccount("owner@alpha.test", "owner");
        addAccount("salesman@alpha.test", "salesman");
        service_sim::NewAccount master;
        master.email = "master@service.test";
        master.password = kPassword;
        master.fullName = "Master";
        master.master = true;
        server->createAccount(master);
        server->resetRequestCounts();

        ASSERT_TRUE(dataDir.isValid());
        prefs = std::make_unique<PrefsStore>(dataDir.path());
        QCoro::waitFor(prefs->open());
        api = std::make_unique<ApiClient>(tokens, QUrl(QString::fromStdString(server->baseUrl())));
        auth = std::make_unique<AuthRepository>(*api, *prefs);
        tally = std::make_unique<TallyRepository>(*api);
    }

    void TearDown() override
    {
        app.reset();
        // Requests the controller still has in flight end before the client goes.
        QTest::qWait(100);
        server->stop();
    }

    void addAccount(const std::string &email, const std::string &role)
    {
        service_sim::NewAccount account;
        account.email = email;
        account.password = kPassword;
        account.fullName = "User " + email;
        account.firmName = "Alpha";
        account.role = role;
        server->createAccount(account);
    }

    void startApp()
    {
        auto spy = lockSpy;
        auto checks = tallyChecks;
        app = std::make_unique<VeltrixApp>(
            *auth, *tally,
            [this, spy, checks](TallyRepository &repository, AllowedStream &allowed, bool current) {
            return createConnector(repository, *prefs, allowed, current, std::make_unique<SpyLock>(spy),
                                   [checks](const std::string &, int) {
                ++*checks;
                // Nothing listens on port 9: TallyPrime is not running.
                return std::make_unique<TallyClient>("127.0.0.1", 9);
            });
            },
            "http://127.0.0.1/app/");
        app->resize(1100, 820);
        app->show();
    }

    // Starts the program as its entry does, with what the preferences store
    // found at start, and returns the sign-in screen's notice (null when the
    // sign-in screen does not come).
    QLabel *startWithNotices()
    {
        startApp();
        for (const QString &notice : startNotices(*prefs))
            app->noteAtStart(notice);
        if (!waitForPage("loginScreen"))
            return nullptr;
        return app->findChild<QLabel *>(QStringLiteral("loginNotice"));
    }

    template <typename T>
    T *page() const
    {
        return qobject_cast<T *>(app->gate().page());
    }

    QLineEdit *input(const char *name) const { return app->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QPushButton *button(const char *name) const { return app->findChild<QPushButton *>(QString::fromLatin1(name)); }

    bool waitForPage(const char *objectName, int ms = 5000) const
    {
        return QTest::qWaitFor(
            [&] { return app->gate().page() && app->gate().page()->objectName() == QLatin1String(objectName); }, ms);
    }

    void fillForm(const QString &email, const QString &password) const
    {
        input("emailInput")->setFocus();
        QTest::keyClicks(input("emailInput"), email);
        QTest::keyClicks(input("passwordInput"), password);
    }

    int requests(const std::string &endpoint) const
    {
        const auto counts = server->requestCounts();
        const auto it = counts.find(endpoint);
        return it == counts.end() ? 0 : it->second;
    }

    std::unique_ptr<service_sim::ServiceSimServer> server;
    QTemporaryDir dataDir;
    SlowTokenStore tokens;
    std::unique_ptr<PrefsStore> prefs;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthRepository> auth;
    std::unique_ptr<TallyRepository> tally;
    std::shared_ptr<LockSpy> lockSpy = std::make_shared<LockSpy>();
    std::shared_ptr<int> tallyChecks = std::make_shared<int>(0);
    std::unique_ptr<VeltrixApp> app;
};

} // namespace veltrix::test
