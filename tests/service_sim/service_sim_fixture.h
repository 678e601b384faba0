/*
 * Gives the service tests a fresh server per test and helpers that talk to it over HTTP. SetUp()
 * starts the server, creates the accounts directly on it and then logs in over HTTP to get the
 * owner's token. send() does the raw request; call() and refused() wrap it with the expected
 * outcome and fall back to the owner's token, and login() and linkCompany() build on call(). A
 * derived fixture that overrides SetUp() must run this one first, since the helpers need the
 * running server and the token.
 */
#pragma once

#include "service_sim_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

namespace veltrix::service_sim::test {

inline constexpr const char *kPassword = "correct horse 7";
inline constexpr const char *kNoToken = "-"; // sends no Authorization header

// Cheap password hashing; rows left "sending" are not handed out again unless a test
// says so.
inline ServiceSimOptions testOptions()
{
    ServiceSimOptions options;
    options.passwordIterations = 1000;
    options.claimTimeout = std::chrono::hours(1);
    // Longer than the 5-second read timeout of client().
    options.hangDuration = std::chrono::seconds(30);
    return options;
}

// A running stand-in with a small firm ("Alpha": owner, accountant, salesman), a second
// firm ("Beta": owner) and the master account, and helpers to call it over HTTP.
class ServiceSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<ServiceSimServer>(testOptions());
        server->start();
        addAccount("owner@alpha.test", "Alpha", "owner");
        addAccount("accountant@alpha.test", "Alpha", "accountant");
        addAccount("salesman@alpha.test", "Alpha", "salesman");
        addAccount("owner@beta.test", "Beta", "owner");
        // The master account gets neither a firm nor a role, only the master flag.
        NewAccount master;
        master.email = "master@service.test";
        master.password = kPassword;
        master.fullName = "Master";
        master.master = true;
        server->createAccount(master);
        // Must come after the accounts exist.
        owner = login("owner@alpha.test");
    }

    void TearDown() override { server->stop(); }

    void addAccount(const std::string &email, const std::string &firm, const std::string &role)
    {
        NewAccount account;
        account.email = email;
        account.password = kPassword;
        // The service shows this name, not the e-mail address, as the creator of an outbox row, so
        // tests compare against "User " plus the address.
        account.fullName = "User " + email;
        account.firmName = firm;
        account.role = role;
        server->createAccount(account);
    }

    std::unique_ptr<httplib::Client> client() const
    {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        c->set_connection_timeout(2);
        c->set_read_timeout(5);
        return c;
    }

    // Sends one request under /api/v1; `body` is sent as JSON when given (an empty body
    // otherwise, as the connector sends it).
    httplib::Result send(const std::string &method, const std::string &path, const std::string &token,
                         const std::optional<Json> &body = std::nullopt) const
    {
        auto c = client();
        httplib::Headers headers;
        // An empty token sends no header either, but call() and refused() replace an empty token
        // with the owner's, so through them only kNoToken gives a request without one.
        if (!token.empty() && token != kNoToken)
            headers.emplace("Authorization", "Bearer " + token);
        const std::string full = "/api/v1" + path;
        const std::string text = body ? body->dump() : std::string();
        if (method == "GET")
            return c->Get(full.c_str(), headers);
        if (method == "POST")
            return c->Post(full.c_str(), headers, text, "application/json");
        if (method == "PUT")
            return c->Put(full.c_str(), headers, text, "application/json");
        // Any method other than the three above ends up here, and its body is dropped, as it is
        // for GET.
        return c->Delete(full.c_str(), headers);
    }

    // A request that must succeed; gives the decoded answer.
    Json call(const std::string &method, const std::string &path, const std::optional<Json> &body = std::nullopt,
              std::string token = {}) const
    {
        const auto res = send(method, path, token.empty() ? owner : token, body);
        EXPECT_TRUE(res) << method << " " << path << ": " << httplib::to_string(res.error());
        // EXPECT_ is used because ASSERT_ can't return from a function with a result; without an
        // answer the caller gets a null Json.
        if (!res)
            return Json();
        EXPECT_EQ(res->status, 200) << method << " " << path << ": " << res->body;
        // With exceptions off, a body that isn't JSON gives a discarded value instead of throwing.
        return Json::parse(res->body, nullptr, false);
    }

    // A request that must be refused with `status` and the service's error body.
    Json refused(int status, const std::string &method, const std::string &path,
                 const std::optional<Json> &body = std::nullopt, std::string token = {}) const
    {
        const auto res = send(method, path, token.empty() ? owner : token, body);
        EXPECT_TRUE(res);
        if (!res)
            return Json();
        EXPECT_EQ(res->status, status) << method << " " << path << ": " << res->body;
        const Json answer = Json::parse(res->body, nullptr, false);
        // The order matters: the error is only looked up once the answer is known to be an object
        // that contains it.
        EXPECT_TRUE(answer.is_object() && answer.contains("error") && answer["error"]["message"].is_string()
                    && !answer["error"]["message"].get<std::string>().empty())
            << res->body;
        return answer;
    }

    std::string login(const std::string &email, const std::string &password = kPassword) const
    {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = password;
        // kNoToken keeps the login free of credentials; an empty token would send the owner's
        // along once SetUp() has stored it.
        const Json answer = call("POST", "/auth/login", body, kNoToken);
        return answer.value("accessToken", std::string());
    }

    // Linking a known guid again within the same firm gives the id it already has and takes over
    // the new name, so tests also use this to look up an id.
    std::string linkCompany(const std::string &guid, const std::string &name = "Alpha Traders",
                            const std::string &token = {}) const
    {
        Json body = Json::object();
        body["guid"] = guid;
        body["name"] = name;
        body["dataPath"] = "C:\\TallyPrime\\Data\\10000";
        body["booksFrom"] = "2024-04-01";
        body["tallyVersion"] = "TallyPrime 4.1";
        return call("POST", "/tally/companies", body, token).value("id", std::string());
    }

    // Gives the keys in iteration order, and arrays compare element by element. The expected lists
    // aren't alphabetical, so the checks rely on Json keeping insertion order.
    static Json keysOf(const Json &object)
    {
        Json keys = Json::array();
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.push_back(it.key());
        return keys;
    }

    std::unique_ptr<ServiceSimServer> server;
    std::string owner;
};

} // namespace veltrix::service_sim::test
