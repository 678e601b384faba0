/*
 * Turns JSON fault descriptions into Fault values and back, and keeps the queue of armed faults
 * beside the request counts. A description passes through faultFromJson, which throws on bad
 * input, and the result is queued with arm. onRequest then counts a request and hands out one use
 * of the first match, leaving its caller to carry the fault out. One mutex guards both queue and
 * counts, and the reading methods return copies, so no caller holds a reference into shared state.
 */
#include "fault_board.h"

#include "sim_store.h"

#include <algorithm>

namespace veltrix::service_sim {

namespace {

// Serves both directions: parsing looks up by name, writing searches by value. A kind missing here
// could not be armed from JSON and would be written without a "kind".
const std::map<std::string, FaultKind> &kindNames()
{
    static const std::map<std::string, FaultKind> names = {
        {"http500", FaultKind::Http500},
        {"http503", FaultKind::Http503},
        {"hang", FaultKind::Hang},
        {"malformedJson", FaultKind::MalformedJson},
        {"dropConnection", FaultKind::DropConnection},
        {"http401", FaultKind::Http401},
        {"flood", FaultKind::Flood},
        {"trickle", FaultKind::Trickle},
    };
    return names;
}

} // namespace

const std::vector<std::string> &endpointNames()
{
    static const std::vector<std::string> names = {
        "login",    "me",         "companies",   "link",   "unlink",       "putMasters",   "postVouchers",   "prune",
        "syncDone", "syncFailed", "claimOutbox", "outbox", "reportOutbox", "retryVoucher", "discardVoucher",
    };
    return names;
}

Fault faultFromJson(const nlohmann::ordered_json &fields)
{
    // Throws on every call, so the code after a failed check never runs and the checks need no
    // return of their own.
    const auto bad = [](const std::string &message) { throw ApiError(422, "invalid", message); };
    if (!fields.is_object())
        bad("A fault is a JSON object.");
    Fault fault;
    if (!fields.contains("endpoint") || !fields["endpoint"].is_string())
        bad("\"endpoint\" must name an endpoint or be \"*\".");
    fault.endpoint = fields["endpoint"].get<std::string>();
    const auto &names = endpointNames();
    if (fault.endpoint != "*" && std::find(names.begin(), names.end(), fault.endpoint) == names.end())
        bad("Unknown endpoint \"" + fault.endpoint + "\".");
    if (!fields.contains("kind") || !fields["kind"].is_string() || !kindNames().count(fields["kind"].get<std::string>()))
        bad("\"kind\" must be http500, http503, http401, hang, malformedJson, dropConnection, flood or trickle.");
    fault.kind = kindNames().at(fields["kind"].get<std::string>());
    if (fields.contains("count")) {
        // A fraction such as 1.5 or a quoted "2" is refused, as is 0, because onRequest lowers the
        // count before testing it for zero.
        if (!fields["count"].is_number_integer() || fields["count"].get<int>() < 1)
            bad("\"count\" must be a whole number of at least 1.");
        fault.count = fields["count"].get<int>();
    }
    if (fields.contains("when")) {
        const auto &when = fields["when"];
        // A value that is no string equals neither word, so this comparison also rejects wrong
        // types and null.
        if (when != "before" && when != "after")
            bad("\"when\" must be \"before\" or \"after\".");
        fault.afterHandling = when == "after";
    }
    // Null counts as absent here, which lets the output of faultToJson, where an unset body is
    // null, be read back in.
    if (fields.contains("body") && !fields["body"].is_null()) {
        if (!fields["body"].is_string())
            bad("\"body\" must be a text.");
        fault.body = fields["body"].get<std::string>();
    }
    if (fields.contains("hangMs") && !fields["hangMs"].is_null()) {
        if (!fields["hangMs"].is_number_integer() || fields["hangMs"].get<long long>() < 0)
            bad("\"hangMs\" must be a whole number of milliseconds.");
        fault.hang = std::chrono::milliseconds(fields["hangMs"].get<long long>());
    }
    if (fields.contains("bytes") && !fields["bytes"].is_null()) {
        if (!fields["bytes"].is_number_integer() || fields["bytes"].get<long long>() < 1)
            bad("\"bytes\" must be a whole number of at least 1.");
        fault.bytes = fields["bytes"].get<std::int64_t>();
    }
    if (fields.contains("intervalMs") && !fields["intervalMs"].is_null()) {
        if (!fields["intervalMs"].is_number_integer() || fields["intervalMs"].get<long long>() < 0)
            bad("\"intervalMs\" must be a whole number of milliseconds.");
        fault.interval = std::chrono::milliseconds(fields["intervalMs"].get<long long>());
    }
    return fault;
}

nlohmann::ordered_json faultToJson(const Fault &fault)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["endpoint"] = fault.endpoint;
    for (const auto &[name, kind] : kindNames())
        if (kind == fault.kind)
            out["kind"] = name;
    out["count"] = fault.count;
    out["when"] = fault.afterHandling ? "after" : "before";
    out["body"] = fault.body ? nlohmann::ordered_json(*fault.body) : nlohmann::ordered_json(nullptr);
    out["hangMs"] = fault.hang ? nlohmann::ordered_json(fault.hang->count()) : nlohmann::ordered_json(nullptr);
    out["bytes"] = fault.bytes;
    out["intervalMs"] = fault.interval.count();
    return out;
}

void FaultBoard::arm(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void FaultBoard::clear()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::vector<Fault> FaultBoard::armed() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

std::optional<Fault> FaultBoard::onRequest(const std::string &endpoint)
{
    std::lock_guard lock(m_mutex);
    // Counted before the search, so requests that meet no fault show up too.
    ++m_counts[endpoint];
    // Faults are tried in the order they were armed: a "*" armed before one for "login" is used
    // first on a login request.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->endpoint != endpoint && it->endpoint != "*")
            continue;
        // The copy stands for a single use. With a count of 3, the caller gets a fault with count
        // 1 and the queue keeps 2; the third use removes the entry. Copying comes first because
        // erase would destroy the element.
        Fault taken = *it;
        taken.count = 1;
        if (--it->count == 0)
            m_faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::map<std::string, int> FaultBoard::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

void FaultBoard::resetCounts()
{
    std::lock_guard lock(m_mutex);
    m_counts.clear();
}

} // namespace veltrix::service_sim
