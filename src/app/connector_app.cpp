/*
 * Ties the session, the connector and the visible page together in one widget. The constructor
 * starts the session, derives the allowed stream and the connector from it, and gives the gate a
 * factory for each page. Notices that arrive before a page can show them wait in m_startNotices,
 * and two flags keep the credential store warning to a single showing.
 */
#include "app/connector_app.h"

#include "app/composition/allowed_stream.h"
#include "app/composition/composition.h"
#include "app/session_gate.h"
#include "core/api_exception.h"
#include "features/auth/auth_bloc.h"
#include "features/auth/auth_form_cubit.h"
#include "features/auth/ui/login_screen.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/ui/connector_home.h"
#include "shared/skeleton.h"
#include "shared/snack_bar.h"

#include <QTimer>
#include <QVBoxLayout>

namespace veltrix {

namespace {

const char *const kNotRemembered = "This computer's secure credential store cannot be used, so Veltrix will not remember your sign-in: "
                                   "you will be asked to sign in again the next time it starts.";

QWidget *loadingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loadingPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addWidget(new ui::LoadingView);
    return page;
}

} // namespace

VeltrixApp::VeltrixApp(AuthRepository &auth, TallyRepository &tally, CreateConnector createConnector,
                       std::string webAppUrl, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_tally(tally), m_webAppUrl(std::move(webAppUrl))
{
    setObjectName(QStringLiteral("veltrixApp"));
    setWindowTitle(QStringLiteral("Veltrix"));

    m_bloc = std::make_unique<AuthBloc>(m_auth);
    m_bloc->add(AuthStarted{});

    // Each step feeds the next: the stream takes its first value from the session, and the
    // connector takes its own from the stream.
    m_allowed = std::make_unique<AllowedStream>(*m_bloc);
    m_connector = createConnector(m_tally, *m_allowed, m_allowed->current());
    m_connector->start();

    // The factories capture this and use m_bloc and m_connector, so the gate is made after both.
    m_gate = new SessionGate(
        *m_bloc, {loadingPage, [this] { return makeSignIn(); }, [this](const AppUser &user) { return makeHome(user); }}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_gate);
}

// m_backend is not released in the body. As a member it goes afterwards, so the repositories it
// owns outlast the session and the connector that use them.
VeltrixApp::~VeltrixApp()
{
    // Screens first: they refer to the holders. Then the controller (which frees
    // the PC's lock), the session, and last the long-lived objects they use.
    delete m_gate;
    m_connector->close();
    m_connector.reset();
    m_allowed.reset();
    m_bloc->close();
    m_bloc.reset();
}

// Gives this widget ownership of the objects its references point to; without this call the caller
// has to keep them alive longer than the widget.
void VeltrixApp::keepAlive(std::unique_ptr<Backend> backend)
{
    m_backend = std::move(backend);
}

QWidget *VeltrixApp::makeSignIn()
{
    auto *screen = new LoginScreen(m_auth, *m_bloc, QString::fromStdString(m_webAppUrl));
    if (m_notRemembered && !m_notRememberedSaid) {
        m_startNotices << QString::fromLatin1(kNotRemembered);
        m_notRememberedSaid = true;
    }
    if (!m_startNotices.isEmpty()) {
        screen->showNotice(m_startNotices.join(QStringLiteral("\n\n")));
        // Emptied once shown, so that the next page does not repeat the notices.
        m_startNotices.clear();
    }
    return screen;
}

QWidget *VeltrixApp::makeHome(const AppUser &user)
{
    auto *home = new ConnectorHome(*m_connector, *m_bloc, user, m_tally, QUrl(QString::fromStdString(m_webAppUrl)));
    if (m_notRemembered && !m_notRememberedSaid) {
        m_notRememberedSaid = true;
        m_startNotices << QString::fromLatin1(kNotRemembered);
    }
    if (!m_startNotices.isEmpty()) {
        const std::string notices = m_startNotices.join(u' ').toStdString();
        m_startNotices.clear();
        // The new page has no parent yet, so the message waits for the event loop, by which time
        // the page can be in the window. With home as the context object, the call is dropped if
        // the page is deleted first. The text is captured by value because the list has already
        // been cleared.
        QTimer::singleShot(0, home, [home, notices] { ui::showError(home, ApiException(notices)); });
    }
    return home;
}

// With a sign-in page up, everything waiting is shown at once. Otherwise the text stays in the
// list for the next screen that is made.
void VeltrixApp::noteAtStart(const QString &text)
{
    m_startNotices << text;
    // Before the first screen is made, that screen says it.
    if (auto *login = qobject_cast<LoginScreen *>(m_gate->page())) {
        login->showNotice(m_startNotices.join(QStringLiteral("\n\n")));
        m_startNotices.clear();
    }
}

void VeltrixApp::noteSessionNotRemembered()
{
    if (m_notRemembered)
        return;
    // Set before a place to show the warning is chosen, because makeSignIn() and makeHome() look
    // at this flag when neither branch below applies.
    m_notRemembered = true;
    auto *login = qobject_cast<LoginScreen *>(m_gate->page());
    // A notice is not put on a form that is being submitted, since success would replace the page.
    // If the session is not signed in yet, m_notRememberedSaid stays false and makeHome() gives
    // the warning.
    if (login && login->cubit().state().status != SubmitStatus::submitting) {
        login->showNotice(QString::fromLatin1(kNotRemembered));
        m_notRememberedSaid = true;
    } else if (m_bloc->state().status == AuthStatus::signedIn) {
        m_notRememberedSaid = true;
        ui::showError(this, ApiException(kNotRemembered));
    }
    // Otherwise the next screen says it: the sign-in screen after loading, the
    // home screen after the sign-in that is running.
}

} // namespace veltrix
