#pragma once

#include "features/auth/auth_form_state.h"

#include <QWidget>

namespace veltrix {

class AuthBloc;
class AuthFormCubit;
class AuthLayout;
class AuthRepository;

namespace login_detail {
class LoginForm;
}

// The sign-in screen: the e-mail and password of the user's account on the
// service. Owns the form's state holder for as long as it is shown; the
// password is wiped from its field when the screen goes.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    // `webAppUrl` is the service's web app; "No account yet?" opens its
    // registration page.
    LoginScreen(AuthRepository &repository, AuthBloc &bloc, QString webAppUrl, QWidget *parent = nullptr);
    ~LoginScreen() override;

    AuthFormCubit &cubit() { return *m_cubit; }
    AuthLayout &layoutFrame() { return *m_layout; }

    // A plain line above the form, for what the user should know before
    // signing in (such as a sign-in that will not be remembered).
    void showNotice(const QString &text);

private:
    AuthFormCubit *m_cubit;
    login_detail::LoginForm *m_form;
    AuthLayout *m_layout;
};

} // namespace veltrix
