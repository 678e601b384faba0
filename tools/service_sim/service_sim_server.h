#pragma once

#include "fault_board.h"
#include "sim_store.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltrix::service_sim {

struct ServiceSimOptions {
    std::string databasePath; // empty: in memory
    int port = 0; // 0: any free port
    int controlPort = 0; // 0: any free port
    int passwordIterations = 100000; // PBKDF2-HMAC-SHA256 rounds for new accounts
    std::chrono::seconds tokenLifetime = std::chrono::hours(24 * 30);
    std::chrono::milliseconds claimTimeout = std::chrono::minutes(5); // a row left "sending" this long is handed out again
    std::chrono::milliseconds hangDuration = std::chrono::seconds(60); // a "hang" fault without its own time
    int claimLimit = 100; // rows handed out per claim
    std::chrono::seconds keepAliveTimeout = std::chrono::seconds(120); // idle connections closed after this
    int workerThreads = 32; // connections served at once, per port
    bool logRequests = false; // one line per request on stderr
};

// The billing service's stand-in: the service's REST interface under /api/v1 on one
// loopback port, and a control interface under /control on another. Both listen only on
// 127.0.0.1, each on a thread of its own. The control operations are also offered here
// directly, so tests in the same process need no HTTP round trip to set things up.
class ServiceSimServer {
public:
    explicit ServiceSimServer(ServiceSimOptions options = {});
    ~ServiceSimServer();
    ServiceSimServer(const ServiceSimServer &) = delete;
    ServiceSimServer &operator=(const ServiceSimServer &) = delete;

    // Binds both ports and starts serving; throws std::runtime_error when a port is taken.
    void start();
    // Wakes hanging requests, closes open connections and joins the threads.
    void stop();

    int port() const;
    int controlPort() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>/api/v1"
    std::string controlUrl() const; // "http://127.0.0.1:<controlPort>/control"

    // Control operations (also reachable over the control port). Unknown ids and
    // refused changes throw ApiError.
    Json createAccount(const NewAccount &fields);
    Json accounts();
    std::string issueToken(const std::string &email, std::chrono::seconds lifetime);
    Json companies();
    Json company(const std::string &companyId);
    Json masters(const std::string &companyId);
    Json vouchers(const std::string &companyId, const std::optional<std::string> &guid = std::nullopt);
    Json outboxRows(const std::string &companyId);
    Json enqueueOutbox(const std::string &companyId, const Json &fields);
    Json approveOutbox(const std::string &rowId, const std::optional<std::string> &approvedBy = std::nullopt);
    Json rejectOutbox(const std::string &rowId, const std::optional<std::string> &reason = std::nullopt);
    Json setMirror(const std::string &companyId, const Json &fields);

    void armFault(const Fault &fault);
    void clearFaults();
    std::vector<Fault> faults() const;
    std::map<std::string, int> requestCounts() const;
    void resetRequestCounts(); // also the flooded bytes
    // How many bytes flood faults put on the wire (a client that stops reading
    // at its bound leaves most of a flood unsent).
    std::int64_t floodedBytes() const;

    void setClaimTimeout(std::chrono::milliseconds timeout);
    void setHangDuration(std::chrono::milliseconds duration);
    void setClaimLimit(int limit);
    void setTokenLifetime(std::chrono::seconds lifetime);
    Json settings() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace veltrix::service_sim
