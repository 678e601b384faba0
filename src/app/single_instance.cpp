#include "app/single_instance.h"

#include "shared/ui_log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace veltrix {

namespace {

// What a launch sends: the length of the rest (4 bytes, big-endian), then each
// argument in UTF-8 followed by a zero byte. The running program answers one byte.
constexpr qsizetype kHeader = 4;
constexpr quint32 kLargestMessage = 1 << 20;
constexpr char kReceived = '\1';

constexpr int kDecideWithinMs = 1500;
constexpr int kConnectMs = 300;
constexpr int kAnswerMs = 1000;
constexpr int kRetryMs = 100;

QString runtimeFolder()
{
#ifdef Q_OS_WIN
    // %TEMP%: this user's, and on this PC (the profile's roaming part is not).
    return QDir::tempPath();
#else
    // $XDG_RUNTIME_DIR: this user's alone, emptied at log-out.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
#endif
}

QString userName()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERDOMAIN") + u'\\' + qEnvironmentVariable("USERNAME");
#else
    return QString::number(getuid());
#endif
}

QByteArray message(const QStringList &arguments)
{
    QByteArray body;
    for (const QString &argument : arguments) {
        body += argument.toUtf8();
        body += '\0';
    }
    QByteArray header(kHeader, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(body.size()), header.data());
    return header + body;
}

} // namespace

SingleInstance::SingleInstance(QString name, QString folder)
    : m_name(std::move(name)), m_folder(folder.isEmpty() ? runtimeFolder() : std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::instanceName(const QString &dataFolder)
{
    QString folder = QDir::cleanPath(
        QDir(dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : dataFolder).absolutePath());
#ifdef Q_OS_WIN
    folder = folder.toLower(); // one folder, however it is spelled
#endif
    const QByteArray key = (userName() + u'\n' + folder).toUtf8();
    return QStringLiteral("veltrix-")
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

QString SingleInstance::socketName() const
{
#ifdef Q_OS_WIN
    return m_name; // \\.\pipe\<name>, reachable by this user only (UserAccessOption)
#else
    // Beside the lock, in a folder only this user can enter; a path too long
    // for a socket goes to Qt's own place for named sockets.
    const QString path = QDir(m_folder).filePath(m_name + QStringLiteral(".socket"));
    return path.toUtf8().size() < 100 ? path : m_name;
#endif
}

SingleInstance::Claim SingleInstance::claim(const QStringList &arguments)
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(m_name + QStringLiteral(".lock")));
    // Held for the whole run: only a holder that no longer exists makes it stale.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(kDecideWithinMs);
    for (;;) {
        if (m_lock->tryLock(0)) {
            listen();
            return Claim::first;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            // No lock can be taken here at all: run rather than refuse to start.
            qCWarning(lcUi).noquote() << "The lock against a second Veltrix cannot be taken in" << m_folder;
            return handOver(arguments) ? Claim::handedOver : Claim::first;
        }
        // A lock naming this very process was left by an earlier one that ended
        // without freeing it and whose process id has come round again (a
        // restart of the PC; wine restarting its server). Qt takes the holder
        // for alive, as it is: it is us.
        if (qint64 holder = 0; m_lock->getLockInfo(&holder, nullptr, nullptr)
                               && holder == QCoreApplication::applicationPid() && m_lock->removeStaleLockFile()) {
            qCInfo(lcUi) << "Removed a lock left under this program's own process id";
            continue;
        }
        // Another program holds it; it may still be on its way to listening.
        if (handOver(arguments))
            return Claim::handedOver;
        if (deadline.hasExpired())
            return Claim::unanswered;
        QThread::msleep(kRetryMs);
    }
}

bool SingleInstance::listen()
{
    // A socket left by a program that crashed would refuse the name.
    QLocalServer::removeServer(socketName());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketName())) {
        qCWarning(lcUi).noquote() << "Later launches of Veltrix cannot reach this one:" << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            receive(socket);
    });
    return true;
}

bool SingleInstance::handOver(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(kConnectMs))
        return false;
#ifdef Q_OS_WIN
    // The running program may come to the front: this launch is the user's.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write(message(arguments));
    if (!socket.waitForBytesWritten(kAnswerMs))
        return false;
    // Its answer says the arguments arrived; a program too busy to answer
    // still reads them once it can.
    if (!socket.waitForReadyRead(kAnswerMs))
        qCWarning(lcUi) << "The running Veltrix did not confirm the launch";
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::receive(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() < kHeader)
            return;
        const quint32 size = qFromBigEndian<quint32>(socket->peek(kHeader).constData());
        if (size > kLargestMessage) {
            qCWarning(lcUi) << "A launch sent a message too large to be one; ignored";
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < kHeader + size)
            return;
        socket->skip(kHeader);
        const QByteArray body = socket->read(size);
        QStringList arguments;
        for (const QByteArray &argument : body.split('\0'))
            arguments << QString::fromUtf8(argument);
        arguments.removeLast(); // after the last zero byte
        socket->write(&kReceived, 1);
        socket->flush();
        Q_EMIT launched(arguments);
    });
}

} // namespace veltrix
