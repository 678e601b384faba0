#include "data/repositories/auth_repository.h"

#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/offline.h"
#include "core/prefs_store.h"
#include "core/service_log.h"
#include "data/models/json_read.h"

#include <QDebug>
#include <QString>

namespace veltrix {

namespace {
const char *const kUnreadableAnswer = "The server's answer could not be read.";
} // namespace

AuthRepository::AuthRepository(ApiClient &api, PrefsStore &prefs) : m_api(api), m_prefs(prefs) { }

QCoro::Task<AppUser> AuthRepository::login(std::string email, std::string password)
{
    nlohmann::ordered_json body;
    body["email"] = QString::fromStdString(email).trimmed().toStdString();
    body["password"] = std::move(password);
    const nlohmann::json answer = co_await m_api.post("/auth/login", std::move(body), JsonShape::Object);

    // Nothing is stored unless the answer carries a token.
    std::string token = json_read::requiredString(answer, "accessToken");
    co_await m_api.tokens().write(std::move(token));

    const auto user = answer.find("user");
    const nlohmann::json userJson = user == answer.end() ? nlohmann::json() : *user;
    co_await m_prefs.write(kLastUserKey, userJson.dump());
    co_return AppUser::fromJson(userJson);
}

QCoro::Task<std::optional<AppUser>> AuthRepository::restore()
{
    std::optional<std::string> token;
    try {
        token = co_await m_api.tokens().read();
    } catch (...) {
        // A credential store that cannot be used leaves no session to restore.
        qCWarning(lcService).noquote() << "Session not restored:"
                                       << QString::fromStdString(ApiException::fromCurrent().message());
        co_return std::nullopt;
    }
    if (!token)
        co_return std::nullopt;

    // Only the service's refusal of the token (401, 403), or a user object it
    // vouches for that cannot be read, ends the session. Anything passing (a
    // 5xx, a slow or spoilt answer, no connection) keeps the token, so that a
    // connector left running is not signed out by a hiccup of the service.
    bool ended = false;
    std::optional<ApiException> passing; // why the service did not vouch for the session
    try {
        const nlohmann::json answer = co_await m_api.get("/auth/me", {}, JsonShape::Any);
        if (!answer.is_object()) {
            // JSON, but no user at all; an empty answer says nothing.
            ended = !answer.is_null();
            passing = ApiException(kUnreadableAnswer);
        } else {
            co_await remember(answer.dump());
            std::optional<AppUser> user;
            try {
                user = AppUser::fromJson(answer);
            } catch (const std::exception &) {
                ended = true;
            }
            if (user)
                co_return *user;
        }
    } catch (...) {
        passing = ApiException::fromCurrent();
        ended = passing->status() == 401 || passing->status() == 403;
    }

    if (ended) {
        // The remembered user stays until the next sign-in replaces it.
        try {
            co_await m_api.tokens().clear();
        } catch (...) {
            qCWarning(lcService).noquote() << "The refused token could not be removed:"
                                           << QString::fromStdString(ApiException::fromCurrent().message());
        }
        co_return std::nullopt;
    }
    if (std::optional<AppUser> user = co_await rememberedUser(std::move(*token)))
        co_return user;
    // The token may well be good; nobody can be trusted without the service.
    // Its own sentence says what to do, where "sign in" would not help.
    throw *passing;
}

// The user is remembered for starts without the service. Failing that (a full
// disk) does not spoil the session the service just vouched for.
QCoro::Task<void> AuthRepository::remember(std::string user)
{
    try {
        co_await m_prefs.write(kLastUserKey, std::move(user));
    } catch (...) {
        qDebug().noquote() << "The signed-in user is not remembered:"
                           << QString::fromStdString(ApiException::fromCurrent().message());
    }
}

// Without the service, the remembered user is trusted only for the firm that the
// stored token is scoped to.
QCoro::Task<std::optional<AppUser>> AuthRepository::rememberedUser(std::string token)
{
    const auto text = m_prefs.read(kLastUserKey);
    if (!text)
        co_return std::nullopt;
    const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        co_return std::nullopt;
    AppUser user;
    try {
        user = AppUser::fromJson(json);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    const auto scope = scopeOfToken(token);
    if (!scope || *scope != user.firmId)
        co_return std::nullopt;
    co_return user;
}

QCoro::Task<void> AuthRepository::logout()
{
    std::exception_ptr failure;
    try {
        co_await m_prefs.remove(kLastUserKey);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await m_api.tokens().clear();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace veltrix
