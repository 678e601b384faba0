#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::service_sim {

enum class FaultKind {
    Http500, // answer 500 with an error body (or `body`)
    Http503, // answer 503 with an error body (or `body`)
    Hang, // wait `hang` (or until the server stops) before going on
    MalformedJson, // answer 200 with a body that is not JSON
    DropConnection, // close the connection without a status line
    Http401, // answer 401 with the error body of an expired session
    Flood, // answer 200 with an endless JSON list, chunked, `bytes` long in all
    Trickle, // the real answer (the service did the work), one byte every `interval`
};

// A fault armed for the next `count` requests of one endpoint ("*" for any endpoint of
// the service). Applied before the request is handled (nothing happens on the service)
// or after it (the service did the work, the answer is lost or damaged).
struct Fault {
    std::string endpoint;
    FaultKind kind = FaultKind::Http500;
    int count = 1;
    bool afterHandling = false;
    std::optional<std::string> body;
    std::optional<std::chrono::milliseconds> hang;
    std::int64_t bytes = std::int64_t{3} << 30; // Flood
    std::chrono::milliseconds interval{1000}; // Trickle
};

// The names under which requests are counted and faults armed.
const std::vector<std::string> &endpointNames();

Fault faultFromJson(const nlohmann::ordered_json &fields); // throws ApiError(422) on a bad fields
nlohmann::ordered_json faultToJson(const Fault &fault);

// Request counters and armed faults, shared by the server's worker threads.
class FaultBoard {
public:
    void arm(Fault fault);
    void clear();
    std::vector<Fault> armed() const;

    // Counts one request of `endpoint` and takes one use of the first fault armed for it.
    std::optional<Fault> onRequest(const std::string &endpoint);

    std::map<std::string, int> counts() const;
    void resetCounts();

private:
    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
    std::map<std::string, int> m_counts;
};

} // namespace veltrix::service_sim
