// The pieces under the window: launch switches, the token store that survives
// a missing credential store, the stream of "may connect" values, the platform
// registrations and the sign-in form's rules.

#include "app/composition/allowed_stream.h"
#include "app/composition/launch_options.h"
#include "app/composition/session_token_store.h"
#include "app/platform_services.h"
#include "core/api_client.h"
#include "core/prefs_store.h"
#include "data/repositories/auth_repository.h"
#include "features/auth/auth_bloc.h"
#include "features/auth/login_validators.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrix::test {
namespace {

// One row of a form rule's table. An error of std::nullopt means the value is accepted; name only
// labels the row in a failure message.
struct FieldCase {
    const char *name;
    QString value;
    std::optional<QString> error;
};

TEST(LoginValidatorsTest, EmailRule)
{
    // Malformed addresses share this one sentence. A value of nothing but blanks gets the
    // "required" sentence instead, so blanks have to be set aside before the shape of the address
    // is judged.
    const QString invalid = "Email must be a valid address, like name@example.com";
    const FieldCase cases[] = {
        {"empty", "", "Email is required"},
        {"blanks only", "   ", "Email is required"},
        {"plain", "owner@alpha.test", std::nullopt},
        {"blanks around", "  owner@alpha.test  ", std::nullopt},
        {"no dot after the at sign", "owner@alpha", invalid},
        {"dot only before the at sign", "owner.name@alpha", invalid},
        {"blank inside", "owner name@alpha.test", invalid},
        {"two at signs", "owner@alpha@beta.test", invalid},
        {"no at sign", "owner.alpha.test", invalid},
        {"nothing before the at sign", "@alpha.test", invalid},
    };
    for (const FieldCase &c : cases)
        EXPECT_EQ(validateEmail(c.value), c.error) << c.name;
}

TEST(LoginValidatorsTest, PasswordRuleOnlyAsksForSomething)
{
    EXPECT_EQ(validatePassword(""), "Password is required");
    EXPECT_EQ(validatePassword("  \t "), "Password is required");
    // Blanks around a password do not count against it: one other character is enough.
    EXPECT_EQ(validatePassword(" x "), std::nullopt);
}

TEST(LaunchOptionsTest, ApiUrlSpelledEitherWayFirstOneWins)
{
    using Args = std::vector<std::string>;
    EXPECT_EQ(apiUrlSwitch(Args{"veltrix"}), std::nullopt);
    EXPECT_EQ(apiUrlSwitch(Args{"veltrix", "--api-url", "A"}), "A");
    EXPECT_EQ(apiUrlSwitch(Args{"veltrix", "--api-url=A"}), "A");
    EXPECT_EQ(apiUrlSwitch(Args{"veltrix", "--api", "B"}), "B");
    // Position decides, not spelling: --api=B stands before --api-url A, so B wins although the
    // longer switch is there too.
    EXPECT_EQ(apiUrlSwitch(Args{"veltrix", "--api=B", "--api-url", "A"}), "B");
    // A switch in last place has no value to take and counts as absent.
    EXPECT_EQ(apiUrlSwitch(Args{"veltrix", "--api-url"}), std::nullopt);
}

TEST(LaunchOptionsTest, ARefusedAddressIsALaunchError)
{
    EXPECT_THROW(launchApiBaseUrl(std::string("http://service.example/api/v1")), LaunchError);
    // Plain http is refused for the named host above but accepted for loopback. The slash at the
    // end is dropped, so /api/v1/ becomes /api/v1.
    EXPECT_EQ(launchApiBaseUrl(std::string("http://127.0.0.1:8080/api/v1/")).toString(), "http://127.0.0.1:8080/api/v1");
}

TEST(SessionTokenStoreTest, AnUnusableCredentialStoreKeepsTheTokenForThisRunOnly)
{
    auto broken = std::make_unique<MemoryTokenStore>(std::string("stored"));
    broken->setFailing(true);
    SessionTokenStore store(std::move(broken));
    // The spy is connected before the first read because that is where the failure is found and
    // signalled; until then remembers() is still true.
    QSignalSpy lost(&store, &SessionTokenStore::rememberingUnavailable);
    EXPECT_TRUE(store.remembers());

    // The inner store's failure does not reach the caller: the read gives "no token", and the
    // calls after it work from memory.
    EXPECT_EQ(QCoro::waitFor(store.read()), std::nullopt);
    EXPECT_FALSE(store.remembers());
    QCoro::waitFor(store.write("fresh"));
    EXPECT_EQ(QCoro::waitFor(store.read()), "fresh");
    QCoro::waitFor(store.clear());
    EXPECT_EQ(QCoro::waitFor(store.read()), std::nullopt);
    // Five calls were made on the failing store, yet the signal came a single time.
    EXPECT_EQ(lost.count(), 1) << "said once";
}

TEST(SessionTokenStoreTest, AWorkingCredentialStoreIsUsed)
{
    auto inner = std::make_unique<MemoryTokenStore>();
    // Taken before the move, since the session store owns the object afterwards; the pointer is
    // good only while that store lives.
    MemoryTokenStore *keychain = inner.get();
    SessionTokenStore store(std::move(inner));
    QCoro::waitFor(store.write("t1"));
    EXPECT_EQ(keychain->current(), "t1");
    QCoro::waitFor(store.clear());
    EXPECT_EQ(keychain->current(), std::nullopt);

    // A store that fails while removing must say so: the token may still be there.
    keychain->setFailing(true);
    EXPECT_ANY_THROW(runTask(store.clear()));
}

TEST(SessionTokenStoreTest, AStoreFoundUnusableAtStartIsNeverAsked)
{
    // With no inner store, remembers() is false at once, without a failing call to find it out.
    SessionTokenStore store(nullptr);
    EXPECT_FALSE(store.remembers());
    QCoro::waitFor(store.write("t"));
    EXPECT_EQ(QCoro::waitFor(store.read()), "t");
}

// A session whose states the test sets.
class StubAuthRepository final : public AuthRepository {
public:
    // Restoring and logging out are the session calls this test sets off, and both are overridden
    // to finish at once, so no service has to answer.
    StubAuthRepository(ApiClient &api, PrefsStore &prefs) : AuthRepository(api, prefs) { }
    QCoro::Task<std::optional<AppUser>> restore() override { co_return std::nullopt; }
    QCoro::Task<void> logout() override { co_return; }
};

TEST(AllowedStreamTest, PassesOnDistinctValuesOnly)
{
    MemoryTokenStore tokens;
    ApiClient api(tokens, QUrl("http://127.0.0.1:9/api/v1"));
    PrefsStore prefs(QDir::tempPath() + "/veltrix-allowed-stream-test");
    StubAuthRepository repository(api, prefs);
    AuthBloc bloc(repository);
    AllowedStream stream(bloc);
    // The starting value is read from current() and not signalled, so the spy counts later changes
    // alone.
    EXPECT_FALSE(stream.current());
    QSignalSpy values(&stream, &AllowedStream::changed);

    AppUser owner;
    owner.id = "1";
    AppUser salesman = owner;
    salesman.id = "2";
    salesman.role = "salesman";
    AppUser master = owner;
    master.id = "3";
    // The master keeps the owner's role, so this flag alone has to withhold the permission.
    master.master = true;
    AppUser accountant = owner;
    accountant.id = "4";
    accountant.role = "accountant";

    bloc.add(AuthStarted{}); // signed out: false again, nothing passes
    // A salesman and a master may not connect, so the six events give false, false, false, true,
    // true, false, and only the two changes pass.
    bloc.add(AuthSignedIn{salesman});
    bloc.add(AuthSignedIn{master});
    bloc.add(AuthSignedIn{owner}); // true
    bloc.add(AuthSignedIn{accountant}); // still true
    bloc.add(AuthLogoutRequested{}); // false
    ASSERT_TRUE(QTest::qWaitFor([&] { return values.count() == 2; }, 1000));
    // The extra wait gives an unwanted third value time to arrive. The ASSERT after it also guards
    // the indexing below.
    QTest::qWait(20);
    ASSERT_EQ(values.count(), 2);
    EXPECT_EQ(values[0][0].toBool(), true);
    EXPECT_EQ(values[1][0].toBool(), false);
}

TEST(PlatformServicesTest, AFailingRegistrationIsReportedAndTheNextStillRuns)
{
    std::vector<std::string> ran;
    const std::vector<bool> registered = runRegistrations({
        {"first", [&] { ran.push_back("first"); }},
        {"second",
         [&]() -> void {
             // Recorded before the throw, so ran shows that the step was started while registered
             // shows that it failed.
             ran.push_back("second");
             throw std::runtime_error("not here");
         }},
        {"third", [&] { ran.push_back("third"); }},
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(registered, (std::vector<bool>{true, false, true}));
}

} // namespace
} // namespace veltrix::test
