#pragma once

#include "data/models/app_user.h"

#include <QCoroTask>

#include <optional>
#include <string>

namespace veltrix {

class ApiClient;
class PrefsStore;

// The session with the billing service: signing in, restoring the session at
// start (also without the service, for the same firm as the stored token) and
// signing out. The token goes to the ApiClient's TokenStore; the user object of
// the last sign-in or session check is kept under "last-user".
class AuthRepository {
public:
    AuthRepository(ApiClient &api, PrefsStore &prefs);
    virtual ~AuthRepository() = default;

    // The signed-in user; fails with what ApiException::from turns into a message.
    virtual QCoro::Task<AppUser> login(std::string email, std::string password);
    // The user of a still valid session (or, when the service cannot vouch for
    // it, the remembered user of the token's firm); null when the sign-in screen
    // must show: no token, or the service refused it. When the service cannot
    // vouch for the session and nobody can be trusted without it, fails with
    // the service's sentence (an ApiException), keeping the token.
    virtual QCoro::Task<std::optional<AppUser>> restore();
    // Forgets the session without asking the service. Fails only when the token
    // could not be removed from the credential store.
    virtual QCoro::Task<void> logout();

    static constexpr const char *kLastUserKey = "last-user";

private:
    QCoro::Task<std::optional<AppUser>> rememberedUser(std::string token);
    QCoro::Task<void> remember(std::string user);

    ApiClient &m_api;
    PrefsStore &m_prefs;
};

} // namespace veltrix
