#pragma once

#include <optional>
#include <string>

namespace veltrixctl {

// Asks for a password on the terminal without echoing it, or, when standard
// input is not a terminal, reads its first line. Null at end of input.
std::optional<std::string> readPassword(const std::string &prompt);

} // namespace veltrixctl
