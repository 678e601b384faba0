#pragma once

// What the program's entry builds, built the same way for the command line:
// the preferences store and the saved settings, the credential store, the
// service's address and TallyPrime's.
//
// Environment (tests and development):
//   VELTRIX_DATA_DIR     folder of the preferences file instead of the per-user one
//   VELTRIX_TOKEN        an access token to use for this run; nothing is stored
//   VELTRIX_TOKEN_STORE  "keychain" (the default) or "memory": a store that
//                        lives and dies with the process, so that tests never
//                        touch the user's credential store
//   VELTRIX_API_URL      the service's address, as for the program

#include "arguments.h"

#include "core/api_client.h"
#include "core/prefs_store.h"
#include "core/token_store.h"
#include "data/repositories/auth_repository.h"
#include "data/repositories/tally_repository.h"
#include "features/tally/sync/veltrix_settings.h"

#include <QCoroTask>
#include <QUrl>

#include <memory>

namespace veltrixctl {

inline constexpr const char *kDataDirVariable = "VELTRIX_DATA_DIR";
inline constexpr const char *kTokenVariable = "VELTRIX_TOKEN";
inline constexpr const char *kTokenStoreVariable = "VELTRIX_TOKEN_STORE";

// The preferences store of this user (or of VELTRIX_DATA_DIR), opened.
QCoro::Task<std::unique_ptr<veltrix::PrefsStore>> openPrefs();

// The settings saved under "veltrix", read as the controller reads them: an
// unreadable value counts as no value.
veltrix::VeltrixSettings savedSettings(const veltrix::PrefsStore &prefs);

// --tally when given, else the saved host and port.
TallyAddress tallyAddress(const GlobalOptions &globals, const veltrix::VeltrixSettings &settings);
// The same, reading the saved settings only when --tally is not given.
QCoro::Task<TallyAddress> tallyAddress(GlobalOptions globals);

// --api, else VELTRIX_API_URL, else the build's address; checked as the program
// checks it. A refused address is a UsageError.
QUrl apiBaseUrl(const GlobalOptions &globals);

// Where sign-in keeps the token: the platform's credential store, or the
// in-memory one chosen by VELTRIX_TOKEN_STORE=memory. Other values: UsageError.
std::unique_ptr<veltrix::TokenStore> credentialStore();

// The token the service's calls carry: VELTRIX_TOKEN when set, else the
// credential store's.
std::unique_ptr<veltrix::TokenStore> tokenSource();

// The long-lived objects of the program's entry, in the same order.
struct Backend {
    std::unique_ptr<veltrix::PrefsStore> prefs;
    std::unique_ptr<veltrix::TokenStore> tokens;
    std::unique_ptr<veltrix::ApiClient> api;
    std::unique_ptr<veltrix::AuthRepository> auth;
    std::unique_ptr<veltrix::TallyRepository> tally;
};

QCoro::Task<std::unique_ptr<Backend>> openBackend(QUrl apiUrl, std::unique_ptr<veltrix::TokenStore> tokens);

} // namespace veltrixctl
