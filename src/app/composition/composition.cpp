/*
 * Assembles the long-lived objects from the bottom up. openBackend() waits for the preferences to
 * open, then builds each layer on references to the ones before it; createConnector() joins a
 * controller to a repository, the preferences and the stream of allowed values that the caller
 * already holds.
 */
#include "app/composition/composition.h"

#include "features/tally/sync/sync_log.h"

#include "app/composition/allowed_stream.h"
#include "app/composition/launch_options.h"
#include "core/keychain_token_store.h"
#include "features/tally/sync/connector_lock_io.h"
#include "features/tally/sync/veltrix_cubit.h"

#include <nlohmann/json.hpp>

namespace veltrix {

namespace {
const char *const kSettingsKey = "veltrix";
} // namespace

QCoro::Task<std::unique_ptr<PrefsStore>> openPrefs()
{
    auto prefs = std::make_unique<PrefsStore>(dataFolder());
    co_await prefs->open();
    co_return prefs;
}

// Both arguments are taken by value because the coroutine can suspend while the preferences open,
// when a reference to a caller's temporary could dangle.
QCoro::Task<std::unique_ptr<Backend>> openBackend(QUrl apiUrl, std::unique_ptr<TokenStore> tokens)
{
    auto backend = std::make_unique<Backend>();
    backend->prefs = co_await openPrefs();
    backend->tokens = std::move(tokens);
    // The token store must already be in place, since it is dereferenced here. Backend declares
    // its members in this same order, so they are destroyed in reverse: the repositories before
    // the client, the client before the tokens.
    backend->api = std::make_unique<ApiClient>(*backend->tokens, std::move(apiUrl));
    backend->auth = std::make_unique<AuthRepository>(*backend->api, *backend->prefs);
    backend->tally = std::make_unique<TallyRepository>(*backend->api);
    co_return backend;
}

std::unique_ptr<TokenStore> credentialStore()
{
    if (tokenStoreKind() == TokenStoreKind::memory)
        return std::make_unique<MemoryTokenStore>();
    return std::make_unique<KeychainTokenStore>();
}

VeltrixSettings savedSettings(const PrefsStore &prefs)
{
    // A missing key gives the defaults without a warning; text that does not parse, or that
    // fromJson() rejects, gives them with one.
    if (const auto text = prefs.read(kSettingsKey)) {
        try {
            return VeltrixSettings::fromJson(nlohmann::json::parse(*text));
        } catch (const std::exception &error) {
            // As in the controller: settings that cannot be read give the defaults.
            qCWarning(lcSync) << "Stored connector settings unreadable, defaults used:" << error.what();
        }
    }
    return {};
}

std::unique_ptr<VeltrixCubit> createConnector(TallyRepository &repository, PrefsStore &prefs, AllowedStream &allowedValues,
                                              bool allowed, std::unique_ptr<ConnectorLock> lock,
                                              std::function<std::unique_ptr<TallyClient>(const std::string &, int)> clientFactory)
{
    auto connector = std::make_unique<VeltrixCubit>(
        repository, prefs, allowed, lock ? std::move(lock) : createConnectorLock(), std::move(clientFactory));
    // The stream reports differences only, so `allowed` has to be its current value: a wrong start
    // would last until the next change. The connection ends when either object is destroyed.
    QObject::connect(&allowedValues, &AllowedStream::changed, connector.get(), &VeltrixCubit::setAllowed);
    return connector;
}

} // namespace veltrix
