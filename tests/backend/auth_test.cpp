#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/prefs_store.h"
#include "core/token_store.h"
#include "data/models/app_user.h"
#include "data/models/json_read.h"
#include "data/repositories/auth_repository.h"
#include "features/auth/auth_bloc.h"
#include "features/auth/auth_form_cubit.h"
#include "support/await_task.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace veltrix;
using namespace veltrix::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

std::string tokenFor(const std::string &payload)
{
    return "eyJhbGciOiJIUzI1NiJ9."
           + QByteArray::fromStdString(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString()
           + ".c2lnbmF0dXJl";
}

const std::string kUserJson = R"({"id":"u1","email":"ravi@example.com","fullName":"Ravi Kumar","firm":{"id":"f1","name":"Kumar Traders"},)"
                              R"("role":"owner","avatar":"x.png"})";
const std::string kFirmToken = tokenFor(R"({"sub":"u1","firmId":"f1"})");

AppUser ravi()
{
    return AppUser::fromJson(Json::parse(kUserJson));
}

class SessionTest : public ::testing::Test {
protected:
    LoopbackServer server;
    MemoryTokenStore tokens;
    QTemporaryDir dir;
    PrefsStore prefs{dir.path()};
    std::unique_ptr<ApiClient> api = std::make_unique<ApiClient>(tokens, server.apiBaseUrl(), ApiTimeouts{5s, 5s});
    std::unique_ptr<AuthRepository> auth = std::make_unique<AuthRepository>(*api, prefs);

    void SetUp() override { runTask(prefs.open()); }

    // The service cannot be reached: nothing listens on the client's port.
    void goOffline()
    {
        QUrl unreachable = server.apiBaseUrl();
        unreachable.setPort(refusedPort());
        api = std::make_unique<ApiClient>(tokens, unreachable, ApiTimeouts{5s, 5s});
        auth = std::make_unique<AuthRepository>(*api, prefs);
    }
    std::optional<std::string> lastUser() const { return prefs.read("last-user"); }
};

} // namespace

// ---- AppUser ----

TEST(AppUserFromJson, ReadsDefaultsForMissingOptionalMembers)
{
    const AppUser bare = AppUser::fromJson(Json::parse(R"({"id":"u","email":"e","fullName":"n"})"));
    EXPECT_EQ(bare.firmId, "");
    EXPECT_EQ(bare.firmName, "Master admin");
    EXPECT_EQ(bare.role, "owner");
    EXPECT_FALSE(bare.platformAdmin || bare.master || bare.fromTally || bare.isSalesman());

    const AppUser nulls = AppUser::fromJson(
        Json::parse(R"({"id":"u","email":"e","fullName":"n","firm":{"id":null,"name":null},"role":null,"master":null})"));
    EXPECT_EQ(nulls, bare);
    EXPECT_EQ(AppUser::fromJson(Json::parse(R"({"id":"u","email":"e","fullName":"n","firm":null})")), bare);

    const AppUser full = AppUser::fromJson(
        Json::parse(R"({"id":"u","email":"e","fullName":"n","firm":{"id":"f","name":"F"},"role":"salesman",)"
                    R"("platformAdmin":true,"master":true,"fromTally":true,"other":[1]})"));
    EXPECT_EQ(full.firmId, "f");
    EXPECT_EQ(full.firmName, "F");
    EXPECT_TRUE(full.isSalesman() && full.platformAdmin && full.master && full.fromTally);
    EXPECT_NE(full, bare);
}

TEST(AppUserFromJson, FailsOnMissingOrMistypedMembers)
{
    const char *rows[] = {
        R"({"email":"e","fullName":"n"})",
        R"({"id":"u","fullName":"n"})",
        R"({"id":"u","email":null,"fullName":"n"})",
        R"({"id":"u","email":"e","fullName":7})",
        R"({"id":"u","email":"e","fullName":"n","firm":"f1"})",
        R"({"id":"u","email":"e","fullName":"n","firm":{"id":5}})",
        R"({"id":"u","email":"e","fullName":"n","role":1})",
        R"({"id":"u","email":"e","fullName":"n","master":"yes"})",
        R"(["u"])",
    };
    for (const char *row : rows)
        EXPECT_THROW(AppUser::fromJson(Json::parse(row)), JsonReadError) << row;
}

// ---- Signing in ----

TEST_F(SessionTest, SignInStoresTheTokenAndTheUserAsSent)
{
    server.answer(200, R"({"accessToken":")" + kFirmToken + R"(","user":)" + kUserJson + "}");
    const AppUser user = runTask(auth->login("  ravi@example.com \n", " pass word "));

    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v1/auth/login");
    EXPECT_EQ(request.body, R"({"email":"ravi@example.com","password":" pass word "})");
    EXPECT_EQ(user, ravi());
    EXPECT_EQ(tokens.current(), kFirmToken);
    ASSERT_TRUE(lastUser());
    EXPECT_EQ(Json::parse(*lastUser()), Json::parse(kUserJson)); // every member, "avatar" too
}

TEST_F(SessionTest, SignInWithoutAUsableTokenStoresNothing)
{
    for (const std::string &answer : {R"({"user":)" + kUserJson + "}", R"({"accessToken":12,"user":)" + kUserJson + "}",
                                      std::string(R"({"accessToken":null})")}) {
        server.answer(200, answer);
        EXPECT_ANY_THROW(runTask(auth->login("a@b.c", "pw"))) << answer;
        EXPECT_EQ(tokens.current(), std::nullopt);
        EXPECT_EQ(lastUser(), std::nullopt);
    }
}

TEST_F(SessionTest, AnUnreadableUserFailsTheSignInButKeepsWhatWasStored)
{
    server.answer(200, R"({"accessToken":"a.b.c","user":{"id":"u1"}})");
    try {
        runTask(auth->login("a@b.c", "pw"));
        ADD_FAILURE() << "signed in";
    } catch (...) {
        EXPECT_EQ(ApiException::fromCurrent().message().rfind("Something went wrong (JsonReadError)", 0), 0u);
    }
    EXPECT_EQ(tokens.current(), "a.b.c");
    EXPECT_EQ(lastUser(), R"({"id":"u1"})");
}

TEST_F(SessionTest, ARefusedSignInShowsTheServiceMessage)
{
    server.answer(401, R"({"error":{"message":"Wrong e-mail or password.","code":"BAD_LOGIN"}})");
    try {
        runTask(auth->login("a@b.c", "pw"));
        ADD_FAILURE() << "signed in";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.message(), "Wrong e-mail or password.");
        EXPECT_EQ(e.code(), "BAD_LOGIN");
    }
    EXPECT_EQ(tokens.current(), std::nullopt);
}

// ---- Restoring the session at start ----

TEST_F(SessionTest, WithoutATokenNothingIsAsked)
{
    EXPECT_EQ(runTask(auth->restore()), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SessionTest, AValidSessionGivesTheUserAndRemembersIt)
{
    runTask(tokens.write(kFirmToken));
    server.answer(200, kUserJson);
    EXPECT_EQ(runTask(auth->restore()), ravi());
    EXPECT_EQ(server.lastRequest().path, "/api/v1/auth/me");
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer " + kFirmToken);
    EXPECT_EQ(Json::parse(lastUser().value_or("null")), Json::parse(kUserJson));
}

// What the session check at start makes of each answer of the service. Only a
// refusal of the token or a user object that cannot be read ends the session;
// anything passing keeps the token and counts as the service being away (the
// remembered user of the token's firm).
struct CheckRow {
    const char *name;
    int status;
    std::string body;
    bool ends; // the token is cleared and nobody is signed in
    bool answerIsRemembered = false; // a readable JSON answer is stored before it is read as a user
    bool hang = false; // the service never answers (a receive timeout)

    friend void PrintTo(const CheckRow &row, std::ostream *out) { *out << row.name; }
};

class SessionCheck : public SessionTest, public ::testing::WithParamInterface<CheckRow> { };

TEST_P(SessionCheck, EndsTheSessionOnlyWhenTheTokenIsRefused)
{
    const CheckRow &row = GetParam();
    runTask(prefs.write("last-user", kUserJson));
    runTask(tokens.write(kFirmToken));
    if (row.hang) {
        server.setHandler([](const RecordedRequest &) { return CannedResponse{.hang = true}; });
        api = std::make_unique<ApiClient>(tokens, server.apiBaseUrl(), ApiTimeouts{5s, 200ms});
        auth = std::make_unique<AuthRepository>(*api, prefs);
    } else {
        server.answer(row.status, row.body);
    }

    const auto user = runTask(auth->restore());
    if (row.ends) {
        EXPECT_EQ(user, std::nullopt);
        EXPECT_EQ(tokens.current(), std::nullopt);
    } else {
        EXPECT_EQ(user, ravi()) << "the remembered user of the token's firm";
        EXPECT_EQ(tokens.current(), kFirmToken);
    }
    EXPECT_EQ(lastUser(), row.answerIsRemembered ? row.body : kUserJson) << "never removed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionCheck,
    ::testing::Values(CheckRow{"Unauthorized", 401, "", true},
                      CheckRow{"UnauthorizedWithMessage", 401, R"({"error":{"message":"Token expired"}})", true},
                      CheckRow{"Forbidden", 403, R"({"error":{"message":"No access","code":"FORBIDDEN"}})", true},
                      CheckRow{"UserWithoutEmail", 200, R"({"fullName":"R","id":"u1"})", true, true},
                      CheckRow{"UserNotAnObject", 200, R"(["u1"])", true}, CheckRow{"ServerError", 500, "<html>", false},
                      CheckRow{"Unavailable", 503, R"({"error":{"message":"Down for maintenance"}})", false},
                      CheckRow{"NotFound", 404, "", false}, CheckRow{"NotJson", 200, "hello", false},
                      CheckRow{"CutOff", 200, R"({"id":"u1","email":)", false}, CheckRow{"Empty", 200, "", false},
                      CheckRow{"ReceiveTimeout", 0, "", false, false, true}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(SessionTest, APassingFailureWithoutARememberedUserSaysWhyAndKeepsTheToken)
{
    runTask(tokens.write(kFirmToken));
    server.answer(503, "<html>busy</html>", "text/html");
    try {
        runTask(auth->restore());
        ADD_FAILURE() << "the session counted as checked";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.message(), "The server had a problem (error 503). Please try again in a moment.");
    }
    EXPECT_EQ(tokens.current(), kFirmToken);
}

struct OfflineRow {
    const char *name;
    std::optional<std::string> lastUser;
    std::string token;
    bool signedIn;

    friend void PrintTo(const OfflineRow &row, std::ostream *out) { *out << row.name; }
};

class SessionOffline : public SessionTest, public ::testing::WithParamInterface<OfflineRow> { };

TEST_P(SessionOffline, TrustsTheRememberedUserOnlyForTheTokensFirm)
{
    const OfflineRow &row = GetParam();
    if (row.lastUser)
        runTask(prefs.write("last-user", *row.lastUser));
    runTask(tokens.write(row.token));
    goOffline();

    std::optional<AppUser> user;
    std::string said;
    try {
        user = runTask(auth->restore());
    } catch (const ApiException &e) {
        said = e.message();
    }
    EXPECT_EQ(user.has_value(), row.signedIn);
    if (row.signedIn) {
        EXPECT_EQ(user, AppUser::fromJson(Json::parse(*row.lastUser)));
    } else {
        EXPECT_EQ(said, "Cannot reach the server. Check your internet connection.") << "not a sign-in";
    }
    EXPECT_EQ(tokens.current(), row.token) << "an unreachable service never costs the token";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionOffline,
    ::testing::Values(OfflineRow{"SameFirm", kUserJson, kFirmToken, true},
                      OfflineRow{"NumericFirmId", R"({"id":"u","email":"e","fullName":"n","firm":{"id":"42"}})",
                                 tokenFor(R"({"firmId":42})"), true},
                      OfflineRow{"OtherFirm", kUserJson, tokenFor(R"({"firmId":"f2"})"), false},
                      OfflineRow{"TokenWithoutFirm", kUserJson, tokenFor(R"({"sub":"u1"})"), false},
                      OfflineRow{"MasterAdminTokenWithoutFirm", R"({"id":"u","email":"e","fullName":"n"})",
                                 tokenFor(R"({"sub":"u"})"), false},
                      OfflineRow{"UnreadableToken", kUserJson, "not-a-token", false},
                      OfflineRow{"NoRememberedUser", std::nullopt, kFirmToken, false},
                      OfflineRow{"RememberedUserNotJson", std::string("{broken"), kFirmToken, false},
                      OfflineRow{"RememberedUserNull", std::string("null"), kFirmToken, false},
                      OfflineRow{"RememberedUserUnreadable", std::string(R"({"id":"u1","firm":{"id":"f1"}})"),
                                 kFirmToken, false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(SessionTest, AStoreThatCannotBeReadEndsSignedOut)
{
    runTask(tokens.write(kFirmToken));
    tokens.setFailing(true);
    EXPECT_EQ(runTask(auth->restore()), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SessionTest, SignOutForgetsBothAndTheNextStartAsksNothing)
{
    runTask(prefs.write("last-user", kUserJson));
    runTask(tokens.write(kFirmToken));
    runTask(auth->logout());
    EXPECT_EQ(lastUser(), std::nullopt);
    EXPECT_EQ(tokens.current(), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0u);

    PrefsStore reopened(dir.path());
    runTask(reopened.open());
    EXPECT_EQ(reopened.read("last-user"), std::nullopt);
    EXPECT_EQ(runTask(auth->restore()), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0u);
}

// ---- AuthBloc ----

namespace {

// An AuthRepository whose restore() waits until the test opens a gate.
class GatedAuthRepository : public AuthRepository {
public:
    using AuthRepository::AuthRepository;
    QTimer gate;
    std::optional<AppUser> result;
    bool finished = false;

    QCoro::Task<std::optional<AppUser>> restore() override
    {
        // Closed until the test restarts the timer with no delay.
        gate.setSingleShot(true);
        gate.start(std::chrono::hours(1));
        co_await &gate;
        finished = true;
        co_return result;
    }
    void openAndWait()
    {
        gate.start(0);
        ASSERT_TRUE(QTest::qWaitFor([this] { return finished; }, 5000));
    }
};

std::vector<AuthState> published(QSignalSpy &spy)
{
    std::vector<AuthState> states;
    for (const auto &arguments : spy)
        states.push_back(arguments.at(0).value<AuthState>());
    return states;
}

} // namespace

class AuthBlocTest : public SessionTest {
protected:
    void waitUntil(const std::function<bool()> &done) { ASSERT_TRUE(QTest::qWaitFor(done, 5000)); }
};

TEST_F(AuthBlocTest, StartWithoutATokenGoesFromUnknownToSignedOut)
{
    AuthBloc bloc(*auth);
    QSignalSpy spy(&bloc, &AuthBloc::stateChanged);
    EXPECT_EQ(bloc.state().status, AuthStatus::unknown);
    bloc.add(AuthStarted{});
    waitUntil([&] { return bloc.state().status != AuthStatus::unknown; });
    EXPECT_EQ(published(spy), std::vector<AuthState>{AuthState::signedOut()});
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AuthBlocTest, StartWithAValidSessionSignsIn)
{
    runTask(tokens.write(kFirmToken));
    server.answer(200, kUserJson);
    AuthBloc bloc(*auth);
    bloc.add(AuthStarted{});
    waitUntil([&] { return bloc.state().status != AuthStatus::unknown; });
    EXPECT_EQ(bloc.state(), AuthState::signedIn(ravi()));
}

// The service has a passing problem at start and nobody is remembered yet: the
// sign-in screen shows the service's own sentence (not a request to sign in
// with a token that may be good), and the token stays for the next start.
TEST_F(AuthBlocTest, AServiceProblemWithNobodyRememberedShowsTheServicesSentence)
{
    runTask(tokens.write(kFirmToken));
    server.answer(503, R"({"error":{"message":"Down for maintenance until 14:00."}})");
    AuthBloc bloc(*auth);
    bloc.add(AuthStarted{});
    waitUntil([&] { return bloc.state().status != AuthStatus::unknown; });

    EXPECT_EQ(bloc.state(), AuthState::signedOut("Down for maintenance until 14:00."));
    const AuthFormCubit form(*auth, bloc);
    EXPECT_EQ(form.state().status, SubmitStatus::failure);
    EXPECT_EQ(form.state().error, "Down for maintenance until 14:00.");
    EXPECT_EQ(tokens.current(), kFirmToken);
}

TEST_F(AuthBlocTest, EqualStatesArePublishedOnce)
{
    AuthBloc bloc(*auth);
    QSignalSpy spy(&bloc, &AuthBloc::stateChanged);
    bloc.add(AuthSignedIn{ravi()});
    bloc.add(AuthSignedIn{ravi()});
    EXPECT_EQ(published(spy), std::vector<AuthState>{AuthState::signedIn(ravi())});
}

TEST_F(AuthBlocTest, SignOutClearsTheSessionThenPublishesSignedOut)
{
    runTask(tokens.write(kFirmToken));
    runTask(prefs.write("last-user", kUserJson));
    AuthBloc bloc(*auth);
    bloc.add(AuthSignedIn{ravi()});
    QSignalSpy spy(&bloc, &AuthBloc::stateChanged);
    bloc.add(AuthLogoutRequested{});
    waitUntil([&] { return bloc.state().status == AuthStatus::signedOut; });
    EXPECT_EQ(published(spy), std::vector<AuthState>{AuthState::signedOut()});
    EXPECT_EQ(tokens.current(), std::nullopt);
    EXPECT_EQ(lastUser(), std::nullopt);
}

TEST_F(AuthBlocTest, SignOutEndsTheSessionEvenWhenTheStoreFails)
{
    AuthBloc bloc(*auth);
    bloc.add(AuthSignedIn{ravi()});
    tokens.setFailing(true);
    bloc.add(AuthLogoutRequested{});
    waitUntil([&] { return bloc.state().status == AuthStatus::signedOut; });
}

TEST_F(AuthBlocTest, WorkFinishingAfterCloseIsNotPublished)
{
    GatedAuthRepository gated(*api, prefs);
    gated.result = ravi();
    AuthBloc bloc(gated);
    QSignalSpy spy(&bloc, &AuthBloc::stateChanged);
    bloc.add(AuthStarted{});
    bloc.close();
    gated.openAndWait();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(bloc.state().status, AuthStatus::unknown);
    bloc.add(AuthSignedIn{ravi()});
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(AuthBlocTest, WorkFinishingAfterTheHolderIsGoneTouchesNothing)
{
    GatedAuthRepository gated(*api, prefs);
    auto bloc = std::make_unique<AuthBloc>(gated);
    bloc->add(AuthStarted{});
    bloc.reset();
    gated.openAndWait(); // under ASan, a use after free would show here
}
