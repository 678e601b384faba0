#include "app/resident_window.h"

#include "app/connector_app.h"
#include "app/session_gate.h"
#include "app/single_instance.h"
#include "features/auth/ui/login_screen.h"
#include "features/tally/ui/connector_home.h"
#include "features/tally/ui/connector_tray.h"
#include "shared/ui_log.h"
#include "shared/window_front.h"

#include <QCoreApplication>
#include <QTimer>

namespace veltrix {

namespace {

constexpr const char *kBackground = "--background";
constexpr const char *kQuit = "--quit";

} // namespace

bool windowNeeded(ShellPage page, bool trayShown)
{
    return page != ShellPage::loading && !trayShown;
}

ResidentWindow::ResidentWindow(VeltrixApp &app, SingleInstance *instance) : QObject(&app), m_app(app)
{
    connect(&app.gate(), &SessionGate::pageChanged, this, &ResidentWindow::pageChanged);
    if (instance)
        connect(instance, &SingleInstance::launched, this, &ResidentWindow::launched);
    // The page shown already is judged once the root is in the window it will
    // live in: the engine puts it there after the entry has returned.
    QTimer::singleShot(0, this, [this] { pageChanged(m_app.gate().page()); });
}

void ResidentWindow::pageChanged(QWidget *page)
{
    if (!page)
        return;
    ShellPage shown = ShellPage::loading;
    bool trayShown = false;
    if (qobject_cast<LoginScreen *>(page)) {
        shown = ShellPage::signIn;
    } else if (auto *home = qobject_cast<ConnectorHome *>(page)) {
        shown = ShellPage::home;
        trayShown = home->tray() && home->tray()->isVisible();
    }
    if (windowNeeded(shown, trayShown) && !ui::windowShown(&m_app))
        show();
}

void ResidentWindow::launched(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String(kQuit))) {
        quit();
        return;
    }
    // A second start at sign-in (say) leaves the window where it is.
    if (arguments.contains(QLatin1String(kBackground)))
        return;
    show();
}

void ResidentWindow::quit()
{
    qCInfo(lcUi) << "Quit asked for by a later launch";
    if (auto *home = qobject_cast<ConnectorHome *>(m_app.gate().page()); home && home->tray()) {
        home->tray()->quit(); // frees the PC's lock and takes the icon away first
        return;
    }
    QCoreApplication::exit(0);
}

void ResidentWindow::show()
{
    // A window the host never showed has no title yet.
    QWidget *window = m_app.window();
    if (window->windowTitle().isEmpty())
        window->setWindowTitle(m_app.windowTitle());
    ui::bringToFront(&m_app);
}

} // namespace veltrix
