#include "core/prefs_store.h"

#include "core/api_exception.h"
#include "core/service_log.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace veltrix {

namespace {

const char *const kFileName = "prefs.json";

// Keeps a file we could not read for whoever wants to look at it, out of the way
// of the next write. Gives where it went, or nothing when it could not be moved.
std::optional<QString> moveAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = stem;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path, aside) || (QFile::copy(path, aside) && QFile::remove(path))) {
        qCWarning(lcService).noquote() << "Preferences could not be read; kept as" << aside;
        return aside;
    }
    qCWarning(lcService).noquote() << "Preferences could not be read nor moved aside:" << path;
    return std::nullopt;
}

// Can a new file be made in the folder (made first when missing)? Gives why not.
std::optional<std::string> unwritableFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return "the folder cannot be created";
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("prefs-check-XXXXXX")));
    if (!probe.open())
        return probe.errorString().toStdString();
    return std::nullopt;
}

// Some file systems report a full disk only when the data reaches it. Gives
// errno, or 0. (On Windows commit() flushes the file to disk itself.)
int syncToDisk(QSaveFile &file)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    return 0;
#else
    return ::fsync(file.handle()) == 0 ? 0 : errno;
#endif
}

} // namespace

PrefsStore::PrefsStore(QString folder) : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString PrefsStore::filePath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kFileName));
}

QCoro::Task<void> PrefsStore::open()
{
    m_values.clear();
    m_damagedCopy.reset();
    m_unwritable = unwritableFolder(m_folder);
    if (m_unwritable)
        qCWarning(lcService).noquote() << "Preferences folder" << m_folder
                                       << "cannot be written:" << QString::fromStdString(*m_unwritable);
    const QString path = filePath();
    if (!QFile::exists(path))
        co_return;

    QFile file(path);
    bool readable = file.open(QIODevice::ReadOnly);
    std::map<std::string, std::string> values;
    if (readable) {
        const QByteArray bytes = file.readAll();
        file.close();
        const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        readable = json.is_object();
        if (readable) {
            for (const auto &[key, value] : json.items()) {
                if (!value.is_string()) {
                    readable = false;
                    break;
                }
                values.emplace(key, value.get<std::string>());
            }
        }
    }
    if (!readable) {
        m_damagedCopy = moveAside(path);
        co_return;
    }
    m_values = std::move(values);
}

std::optional<std::string> PrefsStore::read(const std::string &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

QCoro::Task<void> PrefsStore::write(std::string key, std::string value)
{
    m_values.insert_or_assign(std::move(key), std::move(value));
    persist();
    co_return;
}

QCoro::Task<void> PrefsStore::remove(std::string key)
{
    if (m_values.erase(key) > 0)
        persist();
    co_return;
}

void PrefsStore::persist() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto &[key, value] : m_values)
        json[key] = value;
    const std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    QString problem;
    if (!QDir().mkpath(m_folder)) {
        problem = QStringLiteral("the folder cannot be created");
    } else {
        // Unbuffered, so that a full disk fails the write itself. Buffered, the
        // failure would surface only inside commit(), which then still renames
        // the short temporary file over the good one.
        QSaveFile file(filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            problem = file.errorString();
        } else {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
                problem = file.errorString();
            } else if (const int error = syncToDisk(file); error != 0) {
                problem = QString::fromLocal8Bit(std::strerror(error));
            }
            if (!problem.isEmpty())
                file.cancelWriting(); // the old file stays as it was
            else if (!file.commit())
                problem = file.errorString();
        }
    }
    if (!problem.isEmpty() && m_unwritable) {
        // Said at start: this run keeps its changes in memory.
        qCWarning(lcService).noquote() << "Preferences kept in memory only:" << problem;
        return;
    }
    if (!problem.isEmpty())
        throw ApiException("Your settings could not be saved (" + problem.toStdString()
                           + "). Check that there is free space on the disk, then try again.");
}

} // namespace veltrix
