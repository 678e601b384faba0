#pragma once

#include "features/auth/auth_state.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace veltrix {

class AuthBloc;

// Chooses the page from the session: the loading page while the stored session
// is checked, the sign-in screen when nobody is signed in, the home screen for
// the signed-in user. It redraws only when the status or the user changes; a
// page it replaces is destroyed with everything it held.
class SessionGate : public QWidget {
    Q_OBJECT
public:
    struct Pages {
        std::function<QWidget *()> loading;
        std::function<QWidget *()> signIn;
        std::function<QWidget *(const AppUser &)> home;
    };

    SessionGate(const AuthBloc &bloc, Pages pages, QWidget *parent = nullptr);

    QWidget *page() const { return m_page; }
    // How many times a page was built; tests see that equal states redraw nothing.
    int builds() const { return m_builds; }

Q_SIGNALS:
    void pageChanged(QWidget *page);

private:
    void render(const AuthState &state);

    Pages m_pages;
    QVBoxLayout *m_layout;
    QWidget *m_page = nullptr;
    AuthState m_shown;
    int m_builds = 0;
};

} // namespace veltrix
