/*
 * Registers the program to start when the user signs in, and detects or removes that registration.
 * The same methods have two implementations: on Windows a value under the user's Run key in the
 * registry, elsewhere a desktop file in the autostart folder. The object keeps just the program's
 * path, so present() asks the system each time. write() replaces an earlier entry, and both
 * write() and remove() throw an ApiException when the change fails.
 */
#include "core/autostart_entry.h"

#include "core/api_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace veltrix {

namespace {

// Both forms of command() end with this argument, so a start from the entry differs from a plain
// one.
const char *const kBackground = "--background";

[[noreturn]] void cannotWrite(const QString &reason)
{
    throw ApiException("Veltrix could not be set to open when you sign in: " + reason.toStdString());
}

[[noreturn]] void cannotRemove(const QString &reason)
{
    throw ApiException("Veltrix could not be stopped from opening when you sign in: " + reason.toStdString());
}

#ifdef Q_OS_WIN

const char *const kRunKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char *const kValueName = "Veltrix";

QString runKey()
{
    return QString::fromLatin1(kRunKey);
}

#else

// A string value of a desktop entry: backslashes and control characters escaped.
QString desktopString(const QString &text)
{
    QString escaped;
    // One pass over the characters keeps a backslash added by one escape from being escaped again
    // by the next.
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// One argument of an Exec line: quoted when it holds a character the desktop
// entry format reserves, with "%" doubled (it starts field codes).
QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
    QString quoted = argument;
    // "%" is not in the reserved list, so doubling alone does not cause quoting: "50%" becomes
    // 50%% without quotes.
    quoted.replace(u'%', QStringLiteral("%%"));
    if (std::any_of(quoted.begin(), quoted.end(), [](QChar c) { return reserved.contains(c); })) {
        QString inside;
        for (const QChar c : quoted) {
            // Within double quotes these four still have a meaning and need a backslash; a space
            // is covered by the quotes. So /opt/my $app becomes "/opt/my \$app".
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                inside += u'\\';
            inside += c;
        }
        quoted = u'"' + inside + u'"';
    }
    return quoted;
}

QString autostartFile()
{
    // $XDG_CONFIG_HOME, or ~/.config when it is not set.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/veltrix.desktop"));
}

#endif

} // namespace

AutostartEntry::AutostartEntry(QString program) : m_program(std::move(program)) { }

#ifdef Q_OS_WIN

QString AutostartEntry::command() const
{
    // The path is quoted because it may hold spaces, as under "Program Files", where Windows could
    // otherwise end the program's name too early.
    return u'"' + QDir::toNativeSeparators(m_program) + QStringLiteral("\" ") + QLatin1String(kBackground);
}

QString AutostartEntry::location() const
{
    return QString::fromLatin1(kRunKey) + u'\\' + QLatin1String(kValueName);
}

bool AutostartEntry::present() const
{
    // Only the value's existence counts; an entry that names another path also reads as present.
    const QSettings run(runKey(), QSettings::NativeFormat);
    return run.contains(QLatin1String(kValueName));
}

void AutostartEntry::write() const
{
    QSettings run(runKey(), QSettings::NativeFormat);
    run.setValue(QLatin1String(kValueName), command());
    // setValue returns nothing, so a refusal shows only in status(), which is read after sync()
    // has pushed the change out.
    run.sync();
    if (run.status() != QSettings::NoError)
        cannotWrite(QStringLiteral("the registry refused the change"));
}

void AutostartEntry::remove() const
{
    QSettings run(runKey(), QSettings::NativeFormat);
    run.remove(QLatin1String(kValueName));
    run.sync();
    // remove() returns nothing either, so the value is looked up again: one that survived is a
    // failure, while one that was never there is not.
    if (run.status() != QSettings::NoError || run.contains(QLatin1String(kValueName)))
        cannotRemove(QStringLiteral("the registry refused the change"));
}

bool AutostartEntry::defaultOn() const
{
    // Here the default follows the registry: on if the value already exists, off otherwise. The
    // other implementation answers true without looking.
    return present();
}

#else

QString AutostartEntry::command() const
{
    // This is only the Exec quoting. write() applies desktopString on top, so a backslash is
    // escaped in two layers: "\$" here stands as "\\$" in the file.
    return execArgument(m_program) + u' ' + QLatin1String(kBackground);
}

QString AutostartEntry::location() const
{
    return autostartFile();
}

bool AutostartEntry::present() const
{
    return QFile::exists(autostartFile());
}

void AutostartEntry::write() const
{
    const QString path = autostartFile();
    // mkpath makes missing parents and succeeds when the folder already exists. It must come
    // first, as QSaveFile creates no folders.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        cannotWrite(QStringLiteral("the folder %1 cannot be made").arg(QFileInfo(path).absolutePath()));
    // TryExec: once the program is uninstalled, the desktop skips the entry.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Veltrix\n"
                                        "Comment=Keeps your TallyPrime companies in step with your billing service\n"
                                        "Exec=%1\n"
                                        "TryExec=%2\n"
                                        "Icon=veltrix\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(desktopString(command()), desktopString(m_program));
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failure at any step
    // leaves an earlier entry whole. The chain stops at the first failure, which errorString()
    // then describes.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        cannotWrite(file.errorString());
}

void AutostartEntry::remove() const
{
    QFile file(autostartFile());
    // A file that is already gone counts as removed, so a repeated call does not fail.
    if (file.exists() && !file.remove())
        cannotRemove(file.errorString());
}

bool AutostartEntry::defaultOn() const
{
    return true;
}

#endif

} // namespace veltrix
