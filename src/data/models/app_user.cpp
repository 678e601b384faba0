/*
 * Builds the signed-in user from the service's JSON in one pass; a member of the wrong type throws
 * out of the read, so the caller gets a whole user or none.
 */
#include "data/models/app_user.h"

#include "data/models/json_read.h"

namespace veltrix {

namespace {

// Absent and null both read as false, but a number or the text "true" is refused rather than
// converted.
bool optionalFlag(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        throw JsonReadError(std::string("The service's answer has no valid \"") + key + "\" (true or false expected).");
    return it->get<bool>();
}

} // namespace

AppUser AppUser::fromJson(const nlohmann::json &json)
{
    namespace jr = json_read;
    const auto &o = jr::object(json, "user");
    AppUser user;
    user.id = jr::requiredString(o, "id");
    user.email = jr::requiredString(o, "email");
    user.fullName = jr::requiredString(o, "fullName");
    // A firm that is null or absent leaves the struct's own defaults in place; a firm object
    // without a name gets the same fallback here.
    if (const auto *firm = jr::optionalObject(o, "firm")) {
        user.firmId = jr::optionalString(*firm, "id").value_or("");
        user.firmName = jr::optionalString(*firm, "name").value_or("Master admin");
    }
    user.role = jr::optionalString(o, "role").value_or("owner");
    user.platformAdmin = optionalFlag(o, "platformAdmin");
    user.master = optionalFlag(o, "master");
    user.fromTally = optionalFlag(o, "fromTally");
    return user;
}

} // namespace veltrix
