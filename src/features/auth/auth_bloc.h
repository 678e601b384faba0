#pragma once

#include "features/auth/auth_state.h"

#include <QCoroTask>
#include <QObject>

namespace veltrix {

class AuthRepository;

// The session's state holder. Takes the three events, does their work through
// the AuthRepository and publishes each new AuthState that differs from the
// current one. Work still running when the holder is closed publishes nothing.
// Handlers may overlap while they wait; the state published last wins.
class AuthBloc : public QObject {
    Q_OBJECT
public:
    explicit AuthBloc(AuthRepository &repository, QObject *parent = nullptr);
    ~AuthBloc() override;

    const AuthState &state() const { return m_state; }
    void add(AuthEvent event);
    // Stops publishing; later events are ignored.
    void close();
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void stateChanged(const veltrix::AuthState &state);

private:
    QCoro::Task<void> onStarted();
    QCoro::Task<void> onLogoutRequested();
    void publish(AuthState state);

    AuthRepository &m_repository;
    AuthState m_state;
    bool m_closed = false;
};

} // namespace veltrix
