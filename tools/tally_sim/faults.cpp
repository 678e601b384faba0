/*
 * Decides which planned fault, if any, strikes an arriving request, and counts requests by kind.
 * Faults wait in the order they were added and are used up as they strike. One mutex guards both
 * the faults and the counts, and readers get copies, so threads can share a plan.
 */
#include "tally_sim/faults.h"

#include "tally_sim/sim_text.h"

#include <array>
#include <utility>

namespace veltrix::tally_sim {

namespace {

// Serves both lookups below. Keep the size equal to the number of rows: a spare row would have an
// empty name and match an empty action.
constexpr std::array<std::pair<FaultAction, std::string_view>, 12> kNames = {{
    {FaultAction::Delay, "delay"},
    {FaultAction::Hang, "hang"},
    {FaultAction::CloseMidAnswer, "close-mid-answer"},
    {FaultAction::Html, "html"},
    {FaultAction::ResponseError, "response-error"},
    {FaultAction::Garbage, "garbage"},
    {FaultAction::DropAfterApply, "drop-after-apply"},
    {FaultAction::DropBeforeApply, "drop-before-apply"},
    {FaultAction::HttpStatus, "http-status"},
    {FaultAction::ImportException, "import-exception"},
    {FaultAction::Flood, "flood"},
    {FaultAction::Trickle, "trickle"},
}};

// "export" covers every export request, whatever its specific kind.
bool applies(const Fault &fault, const std::string &kind, bool isExport)
{
    return equalsNoCase(fault.kind, "any") || equalsNoCase(fault.kind, kind)
           || (isExport && equalsNoCase(fault.kind, "export"));
}

} // namespace

std::optional<FaultAction> faultActionFromName(std::string_view name)
{
    for (const auto &[action, text] : kNames) {
        if (equalsNoCase(text, name))
            return action;
    }
    return std::nullopt;
}

std::string_view faultActionName(FaultAction action)
{
    for (const auto &[a, text] : kNames) {
        if (a == action)
            return text;
    }
    return "delay";
}

void FaultPlan::add(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void FaultPlan::clear()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::vector<Fault> FaultPlan::list() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

// The first match in the list wins, and the request is counted even when none applies.
std::optional<Fault> FaultPlan::arrive(const std::string &kind, bool isExport)
{
    std::lock_guard lock(m_mutex);
    ++m_counts[kind];
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!applies(*it, kind, isExport))
            continue;
        // Copied before the countdown, since erase destroys the original. A count of 2 strikes
        // twice; 0 or less never runs out and hides later faults that match the same requests.
        Fault taken = *it;
        if (it->count > 0 && --it->count == 0)
            m_faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::map<std::string, std::int64_t> FaultPlan::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

std::int64_t FaultPlan::count(const std::string &kind) const
{
    std::lock_guard lock(m_mutex);
    // Uses find because operator[] would insert an entry.
    auto it = m_counts.find(kind);
    return it == m_counts.end() ? 0 : it->second;
}

void FaultPlan::resetCounts()
{
    std::lock_guard lock(m_mutex);
    m_counts.clear();
}

} // namespace veltrix::tally_sim
