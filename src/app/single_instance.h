#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace veltrix {

// One running program per user and data folder. The first launch takes a lock
// file in the user's runtime folder and listens on a local socket (a named
// pipe on Windows) of the same name; a later launch finds the lock taken and
// hands its arguments over that socket to the first, which is told with
// launched(). A lock or socket left behind by a program that crashed does not
// count: the lock is taken over and the socket replaced.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        first, // this program runs; later launches reach it through launched()
        handedOver, // the running program has this launch's arguments: end now
        unanswered, // a program holds the lock but never answered
    };

    // `name` names the lock and the socket (see instanceName); `folder` holds
    // the lock file (empty: the user's runtime folder).
    explicit SingleInstance(QString name, QString folder = {});
    ~SingleInstance() override;

    // Decides who runs, within about two seconds at most. Hands `arguments`
    // over when another program runs.
    Claim claim(const QStringList &arguments);

    // The socket's name as the system sees it, for tests.
    QString socketName() const;

    // The same text for one user and one data folder: the lock's and the
    // socket's name.
    static QString instanceName(const QString &dataFolder);

Q_SIGNALS:
    // A later launch with these arguments (without the program's name).
    void launched(const QStringList &arguments);

private:
    bool listen();
    bool handOver(const QStringList &arguments);
    void receive(QLocalSocket *socket);

    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace veltrix
