#pragma once

#include "features/auth/auth_state.h"

#include <QObject>

namespace veltrix {

class AuthBloc;

// May the signed-in user connect TallyPrime, for this session state: signed in,
// and allowed by tallyAllowedFor.
bool allowedFor(const AuthState &state);

// The session's states mapped to "may connect" values, passing a value on only
// when it differs from the one passed before; the first value, current(), is
// the one computed from the session's state when this stream was made.
class AllowedStream : public QObject {
    Q_OBJECT
public:
    explicit AllowedStream(const AuthBloc &bloc, QObject *parent = nullptr);

    bool current() const { return m_current; }

Q_SIGNALS:
    void changed(bool allowed);

private:
    void onState(const AuthState &state);

    bool m_current;
};

} // namespace veltrix
