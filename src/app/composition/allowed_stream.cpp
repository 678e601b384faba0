/*
 * Reduces session states to one yes or no: the constructor takes the starting value from the
 * session, and onState() compares each later state with the value held.
 */
#include "app/composition/allowed_stream.h"

#include "features/auth/auth_bloc.h"
#include "features/tally/sync/veltrix_cubit.h"

namespace veltrix {

bool allowedFor(const AuthState &state)
{
    return state.status == AuthStatus::signedIn && tallyAllowedFor(state.user ? &*state.user : nullptr);
}

AllowedStream::AllowedStream(const AuthBloc &bloc, QObject *parent)
    : QObject(parent), m_current(allowedFor(bloc.state()))
{
    connect(&bloc, &AuthBloc::stateChanged, this, &AllowedStream::onState);
}

void AllowedStream::onState(const AuthState &state)
{
    const bool allowed = allowedFor(state);
    if (allowed == m_current)
        return;
    // Stored before the signal, so that a slot calling current() already sees the new value.
    m_current = allowed;
    Q_EMIT changed(allowed);
}

} // namespace veltrix
