#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace veltrix {

class AllowedStream;
class AuthBloc;
class AuthRepository;
class SessionGate;
class TallyRepository;
class VeltrixCubit;
struct AppUser;
struct Backend;

// Makes the connector controller from the Tally repository, the stream of
// "may connect" values and the current value (not started yet).
using CreateConnector = std::function<std::unique_ptr<VeltrixCubit>(TallyRepository &, AllowedStream &, bool)>;

// The root view: owns the session (AuthBloc, told to restore the stored session
// at once) and the connector controller (created and started at once), and
// shows the application shell beneath them: title, theme and the session gate.
// Screens get what they need from here, by reference.
class VeltrixApp : public QWidget {
    Q_OBJECT
public:
    VeltrixApp(AuthRepository &auth, TallyRepository &tally, CreateConnector createConnector, std::string webAppUrl,
               QWidget *parent = nullptr);
    ~VeltrixApp() override;

    // Keeps the program's long-lived objects until this view is gone; they are
    // released after the controller and the session.
    void keepAlive(std::unique_ptr<Backend> backend);

    AuthBloc &authBloc() { return *m_bloc; }
    VeltrixCubit &connector() { return *m_connector; }
    SessionGate &gate() { return *m_gate; }

public Q_SLOTS:
    // The credential store cannot be used: sign-ins last for this run. Said once.
    void noteSessionNotRemembered();
    // Something found at start that the user must hear about once (the data
    // folder cannot be written, a damaged preferences file was kept aside):
    // said on the first screen shown, or at once on the one on view.
    void noteAtStart(const QString &text);

private:
    QWidget *makeSignIn();
    QWidget *makeHome(const AppUser &user);

    std::unique_ptr<Backend> m_backend; // first in, last out
    AuthRepository &m_auth;
    TallyRepository &m_tally;
    std::string m_webAppUrl;
    std::unique_ptr<AuthBloc> m_bloc;
    std::unique_ptr<AllowedStream> m_allowed;
    std::unique_ptr<VeltrixCubit> m_connector;
    SessionGate *m_gate = nullptr;
    bool m_notRemembered = false;
    bool m_notRememberedSaid = false;
    QStringList m_startNotices; // not said yet
};

} // namespace veltrix
