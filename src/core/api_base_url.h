#pragma once

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace veltrix {

// The billing service's API root is fixed at build time (VELTRIX_API_BASE_URL).
// Development and tests may point the program elsewhere at start, by the
// environment variable VELTRIX_API_URL or the command-line option
// --api-url=URL (or --api-url URL); the command line wins over the environment.
inline constexpr const char *kApiUrlEnvironmentVariable = "VELTRIX_API_URL";
inline constexpr const char *kApiUrlOption = "--api-url";

// The address compiled into this build.
std::string builtInApiBaseUrl();

// Checks one candidate and gives it in the form the client uses (no trailing
// slash). The path must end in "/api/v1"; https is required, plain http only
// for a loopback host (localhost, 127.x.x.x, ::1). No user name, password,
// query or fragment. A rejected address raises an ApiException with a sentence.
QUrl checkedApiBaseUrl(const std::string &url);

// The base URL to use: the command-line value, else the environment value, else
// the build's; empty values count as absent. The chosen one is checked.
QUrl resolveApiBaseUrl(const std::string &buildDefault, const std::optional<std::string> &environment,
                       const std::optional<std::string> &commandLine);

// The value of --api-url in the program's arguments (the first is the program).
std::optional<std::string> apiUrlArgument(const std::vector<std::string> &arguments);

// resolveApiBaseUrl with this build's default, this process's environment and
// the given arguments.
QUrl apiBaseUrlForProcess(const std::vector<std::string> &arguments);

} // namespace veltrix
