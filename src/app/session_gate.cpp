#include "app/session_gate.h"

#include "features/auth/auth_bloc.h"

#include <QVBoxLayout>

namespace veltrix {

SessionGate::SessionGate(const AuthBloc &bloc, Pages pages, QWidget *parent)
    : QWidget(parent), m_pages(std::move(pages)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("sessionGate"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    render(bloc.state());
    connect(&bloc, &AuthBloc::stateChanged, this, &SessionGate::render);
}

void SessionGate::render(const AuthState &state)
{
    if (m_page && state.status == m_shown.status && state.user == m_shown.user)
        return;
    m_shown = state;

    QWidget *next = nullptr;
    switch (state.status) {
    case AuthStatus::unknown:
        next = m_pages.loading();
        break;
    case AuthStatus::signedOut:
        next = m_pages.signIn();
        break;
    case AuthStatus::signedIn:
        next = m_pages.home(*state.user);
        break;
    }
    ++m_builds;

    if (m_page) {
        // The old page may be the one whose button led here: it goes once the
        // event that is running has returned, hidden and out of reach until then.
        m_layout->removeWidget(m_page);
        m_page->hide();
        m_page->setEnabled(false);
        m_page->deleteLater();
    }
    m_page = next;
    m_layout->addWidget(m_page);
    m_page->show();
    if (QWidget *focus = m_page->focusProxy() ? m_page->focusProxy() : nullptr)
        focus->setFocus(Qt::OtherFocusReason);
    Q_EMIT pageChanged(m_page);
}

} // namespace veltrix
