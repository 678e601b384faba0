#pragma once

// Faults to inject and the count of requests by kind. Request kinds:
// "running" (GET), "version" (release probe), the collection ID of an export
// ("KivCompanies", "KivVouchers", ...), "import" (create or alter), "cancel",
// "unknown". A fault names the kind it targets, or "export" (any collection
// export), or "any".

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::tally_sim {

enum class FaultAction {
    Delay, // wait delayMs, then answer (an import is applied after the wait)
    Hang, // never answer; the connection stays open until the client gives up
    CloseMidAnswer, // status line, headers and half the body, then close
    Html, // 200 with an HTML page (not well-formed XML)
    ResponseError, // <RESPONSE>text</RESPONSE>
    Garbage, // 200 with random bytes
    DropAfterApply, // apply (an import is written), then close without any status line
    DropBeforeApply, // close without any status line; nothing is applied
    HttpStatus, // answer with HTTP status `status` and a short text body
    ImportException, // import answer with EXCEPTIONS 1 and nothing written
    Flood, // 200, chunked, an endless answer `bytes` long, as fast as the client reads
    Trickle, // the real answer (an import is applied), one byte every delayMs
};

std::optional<FaultAction> faultActionFromName(std::string_view name);
std::string_view faultActionName(FaultAction action);

struct Fault {
    std::string kind = "any";
    FaultAction action = FaultAction::Delay;
    int count = 1; // requests it still applies to; 0 or less: every request until cleared
    int delayMs = 0;
    std::string text; // ResponseError text
    int status = 500; // HttpStatus
    std::int64_t bytes = std::int64_t{3} << 30; // Flood
};

class FaultPlan {
public:
    void add(Fault fault);
    void clear();
    std::vector<Fault> list() const;
    // Counts the request and takes the first fault that applies to it.
    std::optional<Fault> arrive(const std::string &kind, bool isExport);

    std::map<std::string, std::int64_t> counts() const;
    std::int64_t count(const std::string &kind) const;
    void resetCounts();

private:
    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
    std::map<std::string, std::int64_t> m_counts;
};

} // namespace veltrix::tally_sim
