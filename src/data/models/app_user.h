#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace veltrix {

// The signed-in user as the billing service describes them.
struct AppUser {
    std::string id;
    std::string email;
    std::string fullName;
    std::string firmId; // empty for an account without a firm
    std::string firmName = "Master admin"; // the name shown for an account without a firm
    std::string role = "owner"; // "owner", "salesman", ...
    bool platformAdmin = false;
    bool master = false; // the service's master account; may not connect Tally
    bool fromTally = false;

    bool isSalesman() const { return role == "salesman"; }

    // Reads the service's user object strictly; other members are ignored.
    // Raises JsonReadError when a member has the wrong type.
    static AppUser fromJson(const nlohmann::json &json);

    bool operator==(const AppUser &) const = default;
};

} // namespace veltrix
