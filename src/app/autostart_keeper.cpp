/*
 * Brings the operating system's sign-in entry in line with the stored choice whenever the session
 * or the connector's settings change. Both signals, and one call from the constructor, lead to
 * apply(), which reads the current state of both objects instead of signal arguments and so needs
 * no particular order between them.
 */
#include "app/autostart_keeper.h"

#include "app/composition/allowed_stream.h"
#include "core/api_exception.h"
#include "core/run_detached.h"
#include "features/auth/auth_bloc.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "shared/snack_bar.h"
#include "shared/ui_log.h"
#include "shared/window_front.h"

#include <QWidget>

namespace veltrix {

AutostartKeeper::AutostartKeeper(AuthBloc &auth, VeltrixCubit &cubit, AutostartEntry entry, QWidget *window)
    : QObject(window), m_auth(auth), m_cubit(cubit), m_entry(std::move(entry)), m_window(window)
{
    connect(&auth, &AuthBloc::stateChanged, this, &AutostartKeeper::apply);
    connect(&cubit, &VeltrixCubit::stateChanged, this, &AutostartKeeper::apply);
    apply();
}

void AutostartKeeper::apply()
{
    if (!allowedFor(m_auth.state()))
        return;
    const VeltrixSettings &settings = m_cubit.state().settings;
    if (!settings.openAtSignIn) {
        // Publishing the stored choice brings us back here with it.
        VeltrixSettings chosen = settings;
        chosen.openAtSignIn = m_entry.defaultOn();
        runDetached(m_cubit.saveSettings(std::move(chosen)), lcUi(), "Storing whether Veltrix opens at sign-in");
        return;
    }
    // An empty m_applied equals neither true nor false, so the first pass always goes through.
    // Choices of true, true, false then write once and remove once.
    if (m_applied == settings.openAtSignIn)
        return;
    // Set before the attempt, so that a failure is not repeated and shown again at every later
    // state change, only after a different choice.
    m_applied = settings.openAtSignIn;
    try {
        if (*m_applied)
            m_entry.write();
        else
            m_entry.remove();
    } catch (const ApiException &e) {
        qCWarning(lcUi).noquote() << QString::fromStdString(e.message()) << "-" << m_entry.location();
        if (ui::windowShown(m_window))
            ui::showError(m_window, e);
    }
}

} // namespace veltrix
