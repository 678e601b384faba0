/*
 * Logs in to a simulated service over HTTP and checks what its tokens contain, which tokens and
 * accounts it turns away, and what it keeps on disk. Most tests run on the shared fixture's server
 * and accounts, using its call and refused helpers. Tokens are taken apart here without verifying
 * them, so that altered ones can be put together and sent back. The storage test starts servers of
 * its own, one after another, because it needs a restart on the same database file.
 */
#include "service_sim_fixture.h"

#include "sim_crypto.h"
#include "sim_token.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace veltrix::service_sim::test {
namespace {

// Reads the middle of the three dot-separated parts and ignores the signature. A token without two
// dots or with bad base64 gives a null value, and bad JSON gives a discarded one instead of an
// exception, so callers should check for an object.
Json payloadOf(const std::string &token)
{
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    std::string bytes;
    if (first == std::string::npos || second == std::string::npos
        || !crypto::base64UrlDecode(token.substr(first + 1, second - first - 1), bytes))
        return Json();
    return Json::parse(bytes, nullptr, false);
}

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

using AuthTest = ServiceSimTest;

TEST_F(AuthTest, LoginGivesSignedTokenScopedToFirmAndTheUser)
{
    Json body = Json::object();
    // The padding and capitals are deliberate: login has to accept them, and the answer must hold
    // the trimmed, lower-case address.
    body["email"] = "  Owner@Alpha.test ";
    body["password"] = kPassword;
    const Json answer = call("POST", "/auth/login", body, kNoToken);

    EXPECT_EQ(keysOf(answer), Json::parse(R"(["accessToken", "user"])"));
    const Json &user = answer["user"];
    EXPECT_EQ(keysOf(user), Json::parse(R"(["id","email","fullName","firm","role","platformAdmin","master","fromTally"])"));
    EXPECT_EQ(user["email"], "owner@alpha.test");
    EXPECT_EQ(user["firm"]["name"], "Alpha");
    EXPECT_EQ(user["role"], "owner");
    EXPECT_EQ(user["master"], false);

    const Json payload = payloadOf(answer["accessToken"].get<std::string>());
    ASSERT_TRUE(payload.is_object());
    EXPECT_EQ(payload["firmId"], user["firm"]["id"]);
    EXPECT_GT(payload["exp"].get<std::int64_t>(), nowSeconds());

    // The token alone must lead back to the same user object that login returned.
    EXPECT_EQ(call("GET", "/auth/me", std::nullopt, answer["accessToken"].get<std::string>()), user);
}

// The refusals are 403 and not 401: the token is accepted, but the account may not use the route.
// That holds for the master account, whose token carries no firmId, and for a salesman within a
// firm.
TEST_F(AuthTest, MasterAccountHasNoFirmAndCannotReachTally)
{
    const std::string token = login("master@service.test");
    const Json me = call("GET", "/auth/me", std::nullopt, token);
    EXPECT_TRUE(me["firm"].is_null());
    EXPECT_EQ(me["master"], true);
    EXPECT_FALSE(payloadOf(token).contains("firmId"));
    refused(403, "GET", "/tally/companies", std::nullopt, token);
    refused(403, "GET", "/tally/companies", std::nullopt, login("salesman@alpha.test"));
}

TEST_F(AuthTest, WrongCredentialsAreRefused)
{
    for (const auto &[email, password] : {std::pair<std::string, std::string>{"owner@alpha.test", "wrong"},
                                          {"nobody@alpha.test", kPassword},
                                          {"owner@alpha.test", ""}}) {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = password;
        const Json answer = refused(401, "POST", "/auth/login", body, kNoToken);
        // A wrong password, an unknown address and an empty password get the same message, so the
        // answer does not tell which addresses have an account.
        EXPECT_EQ(answer["error"]["message"], "Wrong e-mail or password.") << email;
    }
}

TEST_F(AuthTest, BadTokensAreRefused)
{
    const Json payload = payloadOf(owner);
    // Expects a token with two dots, which holds for the owner's token used here.
    const auto parts = [](const std::string &token) {
        const auto first = token.find('.');
        const auto second = token.find('.', first + 1);
        return std::array<std::string, 3>{token.substr(0, first), token.substr(first + 1, second - first - 1),
                                          token.substr(second + 1)};
    };
    const auto [header, body, signature] = parts(owner);

    Json otherFirm = payload;
    otherFirm["firmId"] = "firm_someone_else";
    // These claims are valid and run for another hour, so in the row that uses them only the
    // signing key is wrong.
    TokenClaims claims;
    claims.userId = payload["sub"].get<std::string>();
    claims.firmId = payload["firmId"].get<std::string>();
    claims.issuedAt = nowSeconds();
    claims.expiresAt = nowSeconds() + 3600;

    const struct {
        const char *name;
        std::string token;
    } rows[] = {
        {"no token", kNoToken},
        {"not a token", "garbage"},
        {"payload changed, signature kept", header + "." + crypto::base64UrlEncode(otherFirm.dump()) + "." + signature},
        {"signed with another key", signToken(crypto::randomBytes(32), claims)},
        {"algorithm none", crypto::base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + body + "."},
        {"signature cut off", header + "." + body},
        {"expired", server->issueToken("owner@alpha.test", std::chrono::seconds(-1))},
    };
    // Both an account route and a Tally route are tried, so a token check missing from either
    // would be noticed.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        refused(401, "GET", "/auth/me", std::nullopt, row.token);
        refused(401, "GET", "/tally/companies", std::nullopt, row.token);
    }
    // The same claims signed with the right key pass: the rows above fail for their fault.
    call("GET", "/auth/me", std::nullopt, server->issueToken("owner@alpha.test", std::chrono::seconds(60)));
}

// A token issued before a restart must still work on the same database file and must fail on a
// server with another database. Afterwards the stored bytes are searched for the password in plain
// text.
TEST(AuthStorageTest, SigningKeyAndHashedPasswordsLiveInTheDatabase)
{
    const auto dir = std::filesystem::temp_directory_path() / ("service-sim-" + crypto::randomHex(6));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "service.db").string();
    ServiceSimOptions options;
    options.databasePath = file;
    options.passwordIterations = 1000;
    // The random part means that a match in the files can only come from this run.
    const std::string password = "unusual-password-" + crypto::randomHex(4);

    const auto me = [](const ServiceSimServer &server, const std::string &token) {
        httplib::Client client("127.0.0.1", server.port());
        return client.Get("/api/v1/auth/me", {{"Authorization", "Bearer " + token}})->status;
    };

    // Declared outside the blocks because it outlives the server that issued it. Each block ends
    // its server before the next one opens the database.
    std::string token;
    {
        ServiceSimServer first(options);
        first.start();
        NewAccount account;
        account.email = "keeper@alpha.test";
        account.password = password;
        account.firmName = "Alpha";
        first.createAccount(account);
        token = first.issueToken("keeper@alpha.test", std::chrono::seconds(600));
        first.stop();
    }
    {
        ServiceSimServer again(options);
        again.start();
        EXPECT_EQ(me(again, token), 200); // the key survived the restart
        again.stop();
    }
    {
        ServiceSimServer fresh(testOptions()); // another database, another key
        fresh.start();
        EXPECT_EQ(me(fresh, token), 401);
        fresh.stop();
    }
    // Every file in the directory is read, not just the named database, so that anything the
    // database writes beside it is searched too. The servers have stopped by now.
    std::string bytes;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(bytes.find(password), std::string::npos);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace veltrix::service_sim::test
