#include "connector_setup.h"

#include "core/api_base_url.h"
#include "core/api_exception.h"
#include "core/keychain_token_store.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QtGlobal>

namespace veltrixctl {

namespace {

const char *const kSettingsKey = "veltrix";

std::optional<std::string> environment(const char *name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return std::nullopt;
    return value.toStdString();
}

} // namespace

QCoro::Task<std::unique_ptr<veltrix::PrefsStore>> openPrefs()
{
    const std::optional<std::string> folder = environment(kDataDirVariable);
    auto prefs = std::make_unique<veltrix::PrefsStore>(folder ? QString::fromStdString(*folder) : QString());
    co_await prefs->open();
    co_return prefs;
}

veltrix::VeltrixSettings savedSettings(const veltrix::PrefsStore &prefs)
{
    if (const auto text = prefs.read(kSettingsKey)) {
        try {
            return veltrix::VeltrixSettings::fromJson(nlohmann::json::parse(*text));
        } catch (...) {
            // As in the program: settings that cannot be read give the defaults.
        }
    }
    return {};
}

TallyAddress tallyAddress(const GlobalOptions &globals, const veltrix::VeltrixSettings &settings)
{
    if (globals.tally)
        return *globals.tally;
    return {settings.host, static_cast<int>(settings.port)};
}

QCoro::Task<TallyAddress> tallyAddress(GlobalOptions globals)
{
    if (globals.tally)
        co_return *globals.tally;
    const std::unique_ptr<veltrix::PrefsStore> prefs = co_await openPrefs();
    co_return tallyAddress(globals, savedSettings(*prefs));
}

QUrl apiBaseUrl(const GlobalOptions &globals)
{
    try {
        return veltrix::resolveApiBaseUrl(veltrix::builtInApiBaseUrl(), environment(veltrix::kApiUrlEnvironmentVariable),
                                          globals.api);
    } catch (const veltrix::ApiException &e) {
        throw UsageError(e.message());
    }
}

std::unique_ptr<veltrix::TokenStore> credentialStore()
{
    const std::string kind = environment(kTokenStoreVariable).value_or("keychain");
    if (kind == "keychain")
        return std::make_unique<veltrix::KeychainTokenStore>();
    if (kind == "memory")
        return std::make_unique<veltrix::MemoryTokenStore>();
    throw UsageError(std::string(kTokenStoreVariable) + " must be \"keychain\" or \"memory\"");
}

std::unique_ptr<veltrix::TokenStore> tokenSource()
{
    if (auto token = environment(kTokenVariable))
        return std::make_unique<veltrix::MemoryTokenStore>(std::move(token));
    return credentialStore();
}

QCoro::Task<std::unique_ptr<Backend>> openBackend(QUrl apiUrl, std::unique_ptr<veltrix::TokenStore> tokens)
{
    auto backend = std::make_unique<Backend>();
    backend->prefs = co_await openPrefs();
    backend->tokens = std::move(tokens);
    backend->api = std::make_unique<veltrix::ApiClient>(*backend->tokens, std::move(apiUrl));
    backend->auth = std::make_unique<veltrix::AuthRepository>(*backend->api, *backend->prefs);
    backend->tally = std::make_unique<veltrix::TallyRepository>(*backend->api);
    co_return backend;
}

} // namespace veltrixctl
