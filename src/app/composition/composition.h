#pragma once

// The long-lived objects of every program (the window and veltrixctl), built in
// one place and in one order: preferences store, token store, API client, the
// two repositories. Owned here for the whole run and shared by reference.

#include "core/api_client.h"
#include "core/prefs_store.h"
#include "core/token_store.h"
#include "data/repositories/auth_repository.h"
#include "data/repositories/tally_repository.h"
#include "features/tally/sync/veltrix_settings.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

namespace veltrix {

class AllowedStream;
class ConnectorLock;
class TallyClient;
class VeltrixCubit;

struct Backend {
    std::unique_ptr<PrefsStore> prefs;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthRepository> auth;
    std::unique_ptr<TallyRepository> tally;
};

// The preferences store of this user (or of VELTRIX_DATA_DIR), opened.
QCoro::Task<std::unique_ptr<PrefsStore>> openPrefs();

// Opens the preferences and builds the rest over `tokens`.
QCoro::Task<std::unique_ptr<Backend>> openBackend(QUrl apiUrl, std::unique_ptr<TokenStore> tokens);

// The credential store chosen by VELTRIX_TOKEN_STORE: the platform's, or one in
// memory for this process. Throws LaunchError for another value.
std::unique_ptr<TokenStore> credentialStore();

// The settings saved under "veltrix", read as the controller reads them: an
// unreadable value counts as no value.
VeltrixSettings savedSettings(const PrefsStore &prefs);

// The connector controller of this program, made from the repository, the
// preferences, the stream of allowed values (connected here) and the current
// value, with a fresh lock on this PC's lock file unless one is given. The
// caller starts it.
std::unique_ptr<VeltrixCubit> createConnector(
    TallyRepository &repository, PrefsStore &prefs, AllowedStream &allowedValues, bool allowed,
    std::unique_ptr<ConnectorLock> lock = {},
    std::function<std::unique_ptr<TallyClient>(const std::string &, int)> clientFactory = {});

} // namespace veltrix
