/*
 * Finds out at start which platform services can be used. Each check reports failure by throwing
 * an exception whose text gives the reason; runRegistrations turns that into a warning and a false
 * flag, then goes on to the next. The flags travel by position, from the list of registrations to
 * the fields of PlatformServices.
 */
#include "app/platform_services.h"

#include "app/composition/launch_options.h"
#include "shared/ui_log.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

#include <stdexcept>

namespace veltrix {

namespace {

// Qt's keychain back-end on Linux is the Secret Service on the session bus. A
// bus without it would make every credential job wait for D-Bus's own time-out,
// so the service is looked for here, where asking is quick.
void checkCredentialStoreAnswers()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw std::runtime_error("no D-Bus session bus");
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    QDBusConnectionInterface *names = bus.interface();
    if (!names)
        throw std::runtime_error("the D-Bus session bus does not answer");
    // A failed query also reads as false here and falls through to the second question.
    if (names->isServiceRegistered(secrets).value())
        return;
    // A service that is installed but not running yet still counts: the bus can start it on first
    // use. An invalid reply counts as no service.
    const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
    if (!activatable.isValid() || !activatable.value().contains(secrets))
        throw std::runtime_error("no Secret Service (such as GNOME Keyring or KWallet) on the session bus");
#endif
}

// Creates the folder with its missing parents, so a check that passes leaves it in place. Failure
// is told only by the exception; the callers here ignore the returned path.
QString writableFolder(const QString &folder)
{
    if (folder.isEmpty())
        throw std::runtime_error("the system names no folder for application data");
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        throw std::runtime_error("cannot write in " + QDir::toNativeSeparators(folder).toStdString());
    return folder;
}

void checkApplicationFolders()
{
    // This path contains the application's name, so the name must be set before the checks run.
    // The temporary folder below is only tested, not created.
    writableFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (QDir::tempPath().isEmpty() || !QFileInfo(QDir::tempPath()).isWritable())
        throw std::runtime_error("the temporary folder cannot be written");
}

void checkPreferencesFolder()
{
    // With no folder chosen this tests the same path as the application folders check, so one
    // unwritable folder clears both flags and logs two warnings.
    const QString chosen = dataFolder();
    writableFolder(chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : chosen);
}

void checkUrlOpener()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // QDesktopServices hands addresses to xdg-open (or the desktop portal).
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
        && !QFileInfo::exists(QStringLiteral("/.flatpak-info")))
        throw std::runtime_error("xdg-open is not installed");
#endif
}

} // namespace

// Exactly one flag is added per registration, at the same index: if the second of three throws,
// the result is true, false, true.
std::vector<bool> runRegistrations(const std::vector<PlatformRegistration> &registrations)
{
    std::vector<bool> registered;
    registered.reserve(registrations.size());
    for (const PlatformRegistration &registration : registrations) {
        try {
            registration.run();
            registered.push_back(true);
        } catch (const std::exception &e) {
            qCWarning(lcUi).noquote() << QStringLiteral("Platform service \"%1\" not registered: %2")
                                             .arg(QString::fromStdString(registration.service), QString::fromUtf8(e.what()));
            registered.push_back(false);
        } catch (...) {
            // Reached when something not derived from std::exception is thrown; it has no text to
            // show.
            qCWarning(lcUi).noquote() << QStringLiteral("Platform service \"%1\" not registered: unknown error")
                                             .arg(QString::fromStdString(registration.service));
            registered.push_back(false);
        }
    }
    return registered;
}

PlatformServices registerPlatformServices(bool checkCredentialStore)
{
    const std::vector<bool> ok = runRegistrations({
        {"secure credential store",
         [checkCredentialStore] {
        // When the check is not wanted the flag still comes out true, so it then says nothing
        // about the store.
        if (checkCredentialStore)
            checkCredentialStoreAnswers();
         }},
        {"application folders", checkApplicationFolders},
        {"preferences store", checkPreferencesFolder},
        {"URL opener", checkUrlOpener},
        // QFileDialog is part of the toolkit: nothing to look for.
        {"file picker", [] {}},
    });
    // Matched by position alone, and all are bools, so a changed order in the list above would
    // still compile and mix up the services.
    return {ok[0], ok[1], ok[2], ok[3], ok[4]};
}

} // namespace veltrix
