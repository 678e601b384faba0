#pragma once

#include "data/models/app_user.h"

#include <QMetaType>

#include <optional>
#include <variant>

namespace veltrix {

enum class AuthStatus { unknown, signedIn, signedOut };

// The session as the rest of the program sees it. `user` is set exactly when
// `status` is signedIn.
struct AuthState {
    AuthStatus status = AuthStatus::unknown;
    std::optional<AppUser> user;

    static AuthState signedIn(AppUser user) { return {AuthStatus::signedIn, std::move(user)}; }
    static AuthState signedOut() { return {AuthStatus::signedOut, std::nullopt}; }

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
