/*
 * Drives the sign-in form through one AuthFormState, which publish replaces and announces only
 * when it differs. A login moves it to submitting, then to success or failure, and a signed-in
 * user is passed on to the AuthBloc.
 */
#include "features/auth/auth_form_cubit.h"

#include "core/api_exception.h"
#include "data/repositories/auth_repository.h"
#include "features/auth/auth_bloc.h"

#include <QPointer>

namespace veltrix {

AuthFormCubit::AuthFormCubit(AuthRepository &repository, AuthBloc &bloc, QObject *parent)
    : QObject(parent), m_repository(repository), m_bloc(bloc)
{
    qRegisterMetaType<veltrix::AuthFormState>();
    // Why the stored session could not be checked, until the next attempt.
    if (const AuthState &session = bloc.state(); session.status == AuthStatus::signedOut && session.problem) {
        // Set directly, not through publish: nobody can be connected to the signal during
        // construction.
        m_state.status = SubmitStatus::failure;
        m_state.error = session.problem;
    }
}

AuthFormCubit::~AuthFormCubit()
{
    m_closed = true;
}

void AuthFormCubit::close()
{
    m_closed = true;
}

void AuthFormCubit::publish(AuthFormState state)
{
    if (m_closed || state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

void AuthFormCubit::togglePasswordVisibility()
{
    AuthFormState next = m_state;
    next.obscurePassword = !next.obscurePassword;
    publish(std::move(next));
}

QCoro::Task<void> AuthFormCubit::login(std::string email, std::string password)
{
    // A second login while one is waiting is dropped.
    if (m_closed || m_state.status == SubmitStatus::submitting)
        co_return;
    AuthFormState submitting = m_state;
    submitting.status = SubmitStatus::submitting;
    submitting.error.reset();
    publish(std::move(submitting));

    const QPointer<AuthFormCubit> self(this);
    std::optional<AppUser> user;
    std::optional<std::string> failure;
    try {
        user = co_await m_repository.login(std::move(email), std::move(password));
    } catch (...) {
        failure = ApiException::fromCurrent().message();
    }
    // `self` is tested first, because reading m_closed needs a living object.
    if (!self || m_closed)
        co_return;

    // Copied afresh, since the password visibility may have been toggled during the wait.
    AuthFormState next = m_state;
    if (user) {
        next.status = SubmitStatus::success;
        publish(std::move(next));
        // Comes last because a listener to the new session may delete this form.
        m_bloc.add(AuthSignedIn{std::move(*user)});
    } else {
        next.status = SubmitStatus::failure;
        next.error = std::move(failure);
        publish(std::move(next));
    }
}

} // namespace veltrix
