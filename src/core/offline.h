#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrix {

// The firm a service token is scoped to: the "firmId" of the token's payload, as
// text (a number in decimal). Null when the token cannot be read or names no firm,
// so a token without a firm never matches any remembered user.
std::optional<std::string> scopeOfToken(std::string_view token);

} // namespace veltrix
