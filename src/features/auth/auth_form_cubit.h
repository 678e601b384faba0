#pragma once

#include "features/auth/auth_form_state.h"

#include <QCoroTask>
#include <QObject>

#include <string>

namespace veltrix {

class AuthBloc;
class AuthRepository;

// The sign-in form's state holder: submits the e-mail and password through the
// AuthRepository and, on success, tells the AuthBloc who signed in. Lives as
// long as the sign-in screen; a sign-in finishing after it is gone publishes
// nothing and tells nobody.
class AuthFormCubit : public QObject {
    Q_OBJECT
public:
    AuthFormCubit(AuthRepository &repository, AuthBloc &bloc, QObject *parent = nullptr);
    ~AuthFormCubit() override;

    const AuthFormState &state() const { return m_state; }

    // Ignored while a submission is running.
    QCoro::Task<void> login(std::string email, std::string password);
    void togglePasswordVisibility();
    void close();

Q_SIGNALS:
    void stateChanged(const veltrix::AuthFormState &state);

private:
    void publish(AuthFormState state);

    AuthRepository &m_repository;
    AuthBloc &m_bloc;
    AuthFormState m_state;
    bool m_closed = false;
};

} // namespace veltrix
