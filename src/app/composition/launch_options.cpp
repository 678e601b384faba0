/*
 * Turns environment variables and command-line switches into checked launch values. Variables are
 * read through environmentValue(), where one that is set but empty counts as unset, so the
 * fallback applies to it as well.
 */
#include "app/composition/launch_options.h"

#include "core/api_base_url.h"
#include "core/api_exception.h"

#include <QtGlobal>

namespace veltrix {

std::optional<std::string> environmentValue(const char *name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return std::nullopt;
    return value.toStdString();
}

QString dataFolder()
{
    const std::optional<std::string> folder = environmentValue(kDataDirVariable);
    return folder ? QString::fromStdString(*folder) : QString();
}

TokenStoreKind tokenStoreKind()
{
    const std::string kind = environmentValue(kTokenStoreVariable).value_or("keychain");
    if (kind == "keychain")
        return TokenStoreKind::keychain;
    if (kind == "memory")
        return TokenStoreKind::memory;
    throw LaunchError(std::string(kTokenStoreVariable) + " must be \"keychain\" or \"memory\"");
}

std::optional<std::string> apiUrlSwitch(const std::vector<std::string> &arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        for (const char *name : {kApiUrlOption, kApiUrlAlias}) {
            const std::string option = name;
            const std::string &argument = arguments[i];
            // The "=" belongs to the match, so "--api-url=URL" is not taken for the shorter
            // "--api". For "--api=URL" the option has 5 characters, and substr(6) returns "URL".
            if (argument.rfind(option + "=", 0) == 0)
                return argument.substr(option.size() + 1);
            // A switch standing last has no value to return and is passed over as if it had not
            // been given.
            if (argument == option && i + 1 < arguments.size())
                return arguments[i + 1];
        }
    }
    return std::nullopt;
}

QUrl launchApiBaseUrl(const std::optional<std::string> &commandLine)
{
    try {
        return resolveApiBaseUrl(builtInApiBaseUrl(), environmentValue(kApiUrlEnvironmentVariable), commandLine);
    } catch (const ApiException &e) {
        // Rethrown with the same text, so that callers can handle a refused address like a bad
        // token store value.
        throw LaunchError(e.message());
    }
}

} // namespace veltrix
