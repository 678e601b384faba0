/*
 * Turns the connector settings into JSON and back, edits the list of excluded companies and words
 * the schedule for display. Loading forgives absence but not a wrong type: a missing or null key
 * keeps the value a new VeltrixSettings starts with, while a value of the wrong type throws, so
 * the caller never gets half-read settings. toJson and fromJson must agree on key names, or a
 * saved value is silently lost on the next load.
 */
#include "features/tally/sync/veltrix_settings.h"

#include <algorithm>
#include <cmath>

namespace veltrix {

namespace {

using Json = nlohmann::json;

// The returned pointer refers into `object`, so it must not outlive it.
const Json *present(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char *key)
{
    // Uses the JSON library's own exception type, so one handler covers these failures and the
    // library's.
    throw Json::type_error::create(302, std::string("settings key \"") + key + "\" has the wrong type", nullptr);
}

std::string readString(const Json &object, const char *key, std::string fallback)
{
    const Json *value = present(object, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        wrongType(key);
    return value->get<std::string>();
}

bool readBool(const Json &object, const char *key, bool fallback)
{
    const Json *value = present(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        wrongType(key);
    return value->get<bool>();
}

std::int64_t readInteger(const Json &object, const char *key, std::int64_t fallback)
{
    const Json *value = present(object, key);
    if (!value)
        return fallback;
    if (!value->is_number())
        wrongType(key);
    // Integers skip the double below, which would round values beyond 2^53.
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    const double d = value->get<double>();
    // Casting an out-of-range double is undefined behaviour; the limit sits just under the 64-bit
    // maximum of about 9.22e18.
    if (!std::isfinite(d) || std::abs(d) > 9.0e18)
        wrongType(key);
    // Drops the fraction: 15.9 becomes 15.
    return static_cast<std::int64_t>(d);
}

} // namespace

bool VeltrixSettings::isExcluded(const std::string &guid) const
{
    return std::find(excluded.begin(), excluded.end(), guid) != excluded.end();
}

VeltrixSettings VeltrixSettings::withSyncing(const std::string &guid, bool on) const
{
    VeltrixSettings next = *this;
    // Erasing first means switching a company off twice still leaves one entry.
    std::erase(next.excluded, guid);
    if (!on)
        next.excluded.push_back(guid);
    return next;
}

nlohmann::ordered_json VeltrixSettings::toJson() const
{
    nlohmann::ordered_json json = {{"host", host},
                                   {"port", port},
                                   {"auto", autoSync},
                                   {"atTime", atTime},
                                   {"intervalMinutes", intervalMinutes},
                                   {"time", time},
                                   {"excluded", excluded}};
    if (paused)
        json["paused"] = true;
    // Written only once set, so "not chosen" stays distinct from false.
    if (openAtSignIn)
        json["openAtSignIn"] = *openAtSignIn;
    return json;
}

VeltrixSettings VeltrixSettings::fromJson(const Json &json)
{
    if (!json.is_object())
        throw Json::type_error::create(302, "settings are not an object", nullptr);
    VeltrixSettings settings;
    settings.host = readString(json, "host", settings.host);
    settings.port = readInteger(json, "port", settings.port);
    settings.autoSync = readBool(json, "auto", settings.autoSync);
    settings.atTime = readBool(json, "atTime", settings.atTime);
    settings.intervalMinutes = readInteger(json, "intervalMinutes", settings.intervalMinutes);
    settings.time = readString(json, "time", settings.time);
    settings.paused = readBool(json, "paused", settings.paused);
    if (const Json *excluded = present(json, "excluded")) {
        if (!excluded->is_array())
            wrongType("excluded");
        for (const Json &guid : *excluded) {
            if (!guid.is_string())
                wrongType("excluded");
            const auto text = guid.get<std::string>();
            // Repeats are dropped in order: a, b, a loads as a, b.
            if (!settings.isExcluded(text))
                settings.excluded.push_back(text);
        }
    }
    // Without this check, a missing key would be stored as true instead of staying unset.
    if (present(json, "openAtSignIn"))
        settings.openAtSignIn = readBool(json, "openAtSignIn", true);
    return settings;
}

std::string VeltrixSettings::scheduleText() const
{
    if (!autoSync)
        return "Syncs only when you press Sync";
    // A daily time takes precedence over the interval, which is then not mentioned.
    if (atTime)
        return "Syncs every day at " + time;
    if (intervalMinutes == 1)
        return "Syncs every minute";
    return "Syncs every " + std::to_string(intervalMinutes) + " minutes";
}

} // namespace veltrix
