#pragma once

#include "sqlite_db.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrix::service_sim {

using Json = nlohmann::ordered_json;

// A refusal that the HTTP layer turns into the service's error body.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string code, const std::string &message)
        : std::runtime_error(message), m_status(status), m_code(std::move(code))
    {
    }
    int status() const { return m_status; }
    const std::string &code() const { return m_code; }

private:
    int m_status;
    std::string m_code;
};

struct NewAccount {
    std::string email;
    std::string password;
    std::string fullName;
    std::optional<std::string> firmName; // created when no firm has that name yet; none for the master account
    std::string role = "owner";
    bool master = false;
};

struct UserRecord {
    std::string id;
    std::string email;
    std::string fullName;
    std::optional<std::string> firmId;
    std::optional<std::string> firmName;
    std::string role;
    bool master = false;
};

// Everything the stand-in service holds, in one SQLite database. Every public
// operation takes the lock and runs in its own transaction where it writes; the
// firm-scoped operations refuse companies of other firms as unknown.
class SimStore {
public:
    // An empty path keeps the data in memory.
    SimStore(const std::string &path, int passwordIterations);

    // Signing key of the access tokens: made once and kept in the database.
    const std::string &tokenSecret() const { return m_secret; }

    // Accounts
    UserRecord createAccount(const NewAccount &fields);
    Json accounts();
    std::optional<UserRecord> checkPassword(const std::string &email, const std::string &password);
    std::optional<UserRecord> user(const std::string &id);
    std::optional<UserRecord> userByEmail(const std::string &email);
    static Json userJson(const UserRecord &user);

    // The service's Tally endpoints, scoped to one firm.
    Json companies(const std::string &firmId);
    Json link(const std::string &firmId, const Json &body);
    void unlink(const std::string &firmId, const std::string &companyId);
    Json putMasters(const std::string &firmId, const std::string &companyId, const Json &body);
    // Takes the request body as received: each voucher is stored as its own text.
    std::int64_t postVouchers(const std::string &firmId, const std::string &companyId, std::string_view body);
    std::int64_t prune(const std::string &firmId, const std::string &companyId, const Json &body);
    Json syncDone(const std::string &firmId, const std::string &companyId, const Json &body);
    void syncFailed(const std::string &firmId, const std::string &companyId, const Json &body);
    // Hands out queued rows and rows left in "sending" since `staleBeforeMs` or earlier.
    Json claim(const std::string &firmId, const std::string &companyId, std::int64_t nowMs, std::int64_t staleBeforeMs,
               int limit);
    void report(const std::string &firmId, const std::string &companyId, const std::string &rowId, const Json &body);
    Json outbox(const std::string &firmId, const std::string &companyId, const std::optional<std::string> &status);
    void retry(const std::string &firmId, const std::string &companyId, const std::string &rowId);
    void discard(const std::string &firmId, const std::string &companyId, const std::string &rowId);

    // Control: unscoped reads and the billing app's side of the outbox.
    Json allCompanies();
    Json company(const std::string &companyId);
    Json masters(const std::string &companyId);
    Json vouchers(const std::string &companyId, const std::optional<std::string> &guid = std::nullopt);
    Json outboxRows(const std::string &companyId);
    Json enqueue(const std::string &companyId, const Json &fields);
    Json approve(const std::string &rowId, const std::optional<std::string> &approvedBy);
    Json reject(const std::string &rowId, const std::optional<std::string> &reason);
    Json setMirror(const std::string &companyId, const Json &fields);

private:
    void createSchema();
    void loadOrCreateSecret();
    std::optional<UserRecord> readUser(const char *sql, const std::string &key);
    void requireCompany(const std::string &firmId, const std::string &companyId);
    std::string firmOfCompany(const std::string &companyId);
    Json companyJson(const std::string &companyId);
    Json mirrorReport(const std::string &companyId, const std::optional<std::string> &appBalances);
    Json rowJson(const std::string &rowId, bool full);
    Json claimJson(const std::string &rowId);
    std::string rowStatus(const std::string &companyId, const std::string &rowId);

    std::mutex m_mutex;
    SqliteDb m_db;
    int m_iterations;
    std::string m_secret;
};

// Current time as ISO 8601 in UTC with milliseconds ("2024-05-01T10:15:00.000Z").
std::string isoTimeUtc(std::int64_t epochMs);
std::int64_t nowMs();

} // namespace veltrix::service_sim
