#pragma once

#include "data/models/app_user.h"

#include <QMetaType>

#include <optional>
#include <string>
#include <variant>

namespace veltrix {

enum class AuthStatus { unknown, signedIn, signedOut };

// The session as the rest of the program sees it. `user` is set exactly when
// `status` is signedIn. `problem` is set only when signed out because the
// session could not be checked at start: the sentence the sign-in screen shows.
struct AuthState {
    AuthStatus status = AuthStatus::unknown;
    std::optional<AppUser> user;
    std::optional<std::string> problem;

    static AuthState signedIn(AppUser user) { return {AuthStatus::signedIn, std::move(user), std::nullopt}; }
    static AuthState signedOut(std::optional<std::string> problem = std::nullopt)
    {
        return {AuthStatus::signedOut, std::nullopt, std::move(problem)};
    }

    bool operator==(const AuthState &) const = default;
};

// Events: restore the stored session; a user just signed in; sign out.
struct AuthStarted { };
struct AuthSignedIn {
    AppUser user;
};
struct AuthLogoutRequested { };
using AuthEvent = std::variant<AuthStarted, AuthSignedIn, AuthLogoutRequested>;

} // namespace veltrix

Q_DECLARE_METATYPE(veltrix::AuthState)
