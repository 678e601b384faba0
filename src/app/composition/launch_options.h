#pragma once

// How this run is pointed at its data, its credential store and the service.
// The window and veltrixctl read the same switches:
//
//   --api-url URL (alias --api)  the service's address; wins over the variable
//   VELTRIX_API_URL              the service's address, else the build's
//   VELTRIX_DATA_DIR             folder of the preferences file instead of the per-user one
//   VELTRIX_TOKEN_STORE          "keychain" (the default) or "memory": a store that
//                                lives and dies with the process, so that tests and
//                                demos never touch the user's credential store
//   VELTRIX_TOKEN                an access token for this run; nothing is stored
//                                (veltrixctl only)

#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrix {

inline constexpr const char *kDataDirVariable = "VELTRIX_DATA_DIR";
inline constexpr const char *kTokenVariable = "VELTRIX_TOKEN";
inline constexpr const char *kTokenStoreVariable = "VELTRIX_TOKEN_STORE";
inline constexpr const char *kApiUrlAlias = "--api";

// A switch with a value this program cannot use; the text says which and why.
class LaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TokenStoreKind { keychain, memory };

// A non-empty environment variable.
std::optional<std::string> environmentValue(const char *name);

// VELTRIX_DATA_DIR, or empty for the per-user application data folder.
QString dataFolder();

// VELTRIX_TOKEN_STORE; another value than the two is a LaunchError.
TokenStoreKind tokenStoreKind();

// The value of --api-url (or --api) in `arguments`, the program's name first.
// Both "--api-url URL" and "--api-url=URL" are read; the first occurrence wins.
std::optional<std::string> apiUrlSwitch(const std::vector<std::string> &arguments);

// The command-line address, else VELTRIX_API_URL, else the build's, checked as
// the API client checks it. A refused address is a LaunchError with the sentence.
QUrl launchApiBaseUrl(const std::optional<std::string> &commandLine);

} // namespace veltrix
