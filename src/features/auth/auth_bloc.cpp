#include "features/auth/auth_bloc.h"

#include "core/api_exception.h"
#include "core/service_log.h"
#include "data/repositories/auth_repository.h"

#include <QDebug>
#include <QPointer>

namespace veltrix {

AuthBloc::AuthBloc(AuthRepository &repository, QObject *parent) : QObject(parent), m_repository(repository)
{
    qRegisterMetaType<veltrix::AuthState>();
}

AuthBloc::~AuthBloc()
{
    m_closed = true;
}

void AuthBloc::add(AuthEvent event)
{
    if (m_closed)
        return;
    std::visit(
        [this](auto &&e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, AuthStarted>)
            onStarted(); // runs on by itself; it publishes when its work completes
        else if constexpr (std::is_same_v<E, AuthSignedIn>)
            publish(AuthState::signedIn(e.user));
        else
            onLogoutRequested();
        },
        event);
}

void AuthBloc::close()
{
    m_closed = true;
}

void AuthBloc::publish(AuthState state)
{
    if (m_closed || state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

QCoro::Task<void> AuthBloc::onStarted()
{
    const QPointer<AuthBloc> self(this);
    std::optional<AppUser> user;
    std::optional<std::string> problem;
    try {
        user = co_await m_repository.restore();
    } catch (...) {
        // The session could not be checked (the service had a problem, or
        // cannot be reached, and nobody is remembered): signed out, saying why.
        problem = ApiException::fromCurrent().message();
        qCWarning(lcService).noquote() << "Session restore failed:" << QString::fromStdString(*problem);
    }
    if (!self)
        co_return;
    publish(user ? AuthState::signedIn(std::move(*user)) : AuthState::signedOut(std::move(problem)));
}

QCoro::Task<void> AuthBloc::onLogoutRequested()
{
    const QPointer<AuthBloc> self(this);
    try {
        co_await m_repository.logout();
    } catch (...) {
        // The user asked to leave: the session ends here even when the credential
        // store could not drop the token.
        qCWarning(lcService).noquote() << "Sign-out incomplete:"
                                       << QString::fromStdString(ApiException::fromCurrent().message());
    }
    if (!self)
        co_return;
    publish(AuthState::signedOut());
}

} // namespace veltrix
