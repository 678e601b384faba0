/*
 * Picks the one API address this process talks to and refuses it unless it passes the checks.
 * apiBaseUrlForProcess gathers the three candidates, resolveApiBaseUrl takes the first that is not
 * empty, and checkedApiBaseUrl validates it and brings it to one form. A rejected candidate ends
 * the start with an exception; the next source is not tried in its place.
 */
#include "core/api_base_url.h"

#include "core/api_exception.h"

#include <QHostAddress>

#ifndef VELTRIX_API_BASE_URL
#error "VELTRIX_API_BASE_URL must be defined by the build"
#endif

namespace veltrix {

namespace {

[[noreturn]] void reject(const std::string &why)
{
    throw ApiException("The server address is not usable: " + why);
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses address literals and looks nothing up, so a name other than "localhost"
    // gives a null address and counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::string builtInApiBaseUrl()
{
    return VELTRIX_API_BASE_URL;
}

QUrl checkedApiBaseUrl(const std::string &text)
{
    // Strict parsing makes malformed text invalid instead of letting QUrl repair it.
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        reject("it must be a full address such as https://example.com/api/v1.");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        if (!isLoopbackHost(url.host()))
            reject("it must begin with https:// (plain http:// is accepted only for this computer, such as "
                   "http://127.0.0.1).");
    } else if (scheme != QLatin1String("https")) {
        reject("it must begin with https://.");
    }
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        reject("it must not contain a user name, password, query or fragment.");

    // Exactly one trailing slash is dropped: "/billing/api/v1/" becomes "/billing/api/v1" and
    // passes, while "/api/v1//" keeps a slash and is refused.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.endsWith(QLatin1String("/api/v1")))
        reject("its path must end in /api/v1.");
    // The path is still percent-encoded, so it needs TolerantMode; the default DecodedMode would
    // turn a "%20" into "%2520".
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QUrl resolveApiBaseUrl(const std::string &buildDefault, const std::optional<std::string> &environment,
                       const std::optional<std::string> &commandLine)
{
    if (commandLine && !commandLine->empty())
        return checkedApiBaseUrl(*commandLine);
    if (environment && !environment->empty())
        return checkedApiBaseUrl(*environment);
    return checkedApiBaseUrl(buildDefault);
}

std::optional<std::string> apiUrlArgument(const std::vector<std::string> &arguments)
{
    const std::string option = kApiUrlOption;
    const std::string withValue = option + "=";
    // The first match wins. "--api-url=" gives an empty string, which resolveApiBaseUrl counts as
    // absent; a final "--api-url" with nothing after it is passed over.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument.rfind(withValue, 0) == 0)
            return argument.substr(withValue.size());
        if (argument == option && i + 1 < arguments.size())
            return arguments[i + 1];
    }
    return std::nullopt;
}

QUrl apiBaseUrlForProcess(const std::vector<std::string> &arguments)
{
    std::optional<std::string> environment;
    if (qEnvironmentVariableIsSet(kApiUrlEnvironmentVariable))
        environment = qEnvironmentVariable(kApiUrlEnvironmentVariable).toStdString();
    return resolveApiBaseUrl(builtInApiBaseUrl(), environment, apiUrlArgument(arguments));
}

} // namespace veltrix
