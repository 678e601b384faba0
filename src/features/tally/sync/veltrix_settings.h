#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrix {

// What the user chose: where TallyPrime listens, when to sync, which companies
// to leave alone. Stored as JSON text in the preferences under "veltrix".
struct VeltrixSettings {
    std::string host = "localhost";
    std::int64_t port = 9000;
    bool autoSync = true; // "auto" in JSON
    bool atTime = false; // with autoSync: daily at `time` rather than every intervalMinutes
    std::int64_t intervalMinutes = 15;
    std::string time = "20:00"; // HH:MM, local time
    std::vector<std::string> excluded; // company GUIDs, an ordered set
    // The user paused syncing: nothing goes to TallyPrime or the service until
    // resumed. "paused" in JSON, written only when true, so older files read as
    // not paused and older programs ignore it.
    bool paused = false;
    // "Open Veltrix when I sign in to this PC"; empty until the user (or, at
    // the first sign-in, the platform's default) has chosen.
    std::optional<bool> openAtSignIn;

    bool operator==(const VeltrixSettings &) const = default;

    bool isExcluded(const std::string &guid) const;
    // The same settings with `guid` removed from, or appended to, the excluded set.
    VeltrixSettings withSyncing(const std::string &guid, bool on) const;

    // "openAtSignIn" is written only once chosen.
    nlohmann::ordered_json toJson() const;
    // Absent or null keys take their defaults; a value of another type fails the
    // whole read with nlohmann::json::type_error.
    static VeltrixSettings fromJson(const nlohmann::json &json);

    std::string scheduleText() const;
};

} // namespace veltrix
