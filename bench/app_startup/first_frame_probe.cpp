// The program's own start (toolkit, then the entry), watched from inside: prints
// "first-frame" when the window's first paint has been done, then either ends or,
// with --idle-signed-in EMAIL PASSWORD, signs in through the form, lets the home
// page sit idle for three seconds and prints "rss-kb N".

#include "app/connector_app.h"
#include "app/main.h"
#include "app/session_gate.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> then) : m_then(std::move(then)) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            // Once this paint and the flush that follows are done.
            QTimer::singleShot(0, qApp, m_then);
        }
        return false;
    }

private:
    std::function<void()> m_then;
    bool m_seen = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrix"));
    const bool idle = argc >= 4 && QByteArray(argv[1]) == "--idle-signed-in";
    std::unique_ptr<QWidget> window;

    FirstPaint watcher([&] {
        std::printf("first-frame\n");
        std::fflush(stdout);
        if (!idle) {
            QApplication::exit(0);
            return;
        }
        auto *root = static_cast<veltrix::VeltrixApp *>(window.get());
        auto poll = std::make_shared<QTimer>();
        poll->setInterval(20);
        QObject::connect(poll.get(), &QTimer::timeout, [root, poll, argv] {
            const QString page = root->gate().page() ? root->gate().page()->objectName() : QString();
            if (page == QLatin1String("loginScreen") && poll->property("sent").isNull()) {
                poll->setProperty("sent", true);
                root->findChild<QLineEdit *>(QStringLiteral("emailInput"))->setText(QString::fromUtf8(argv[2]));
                root->findChild<QLineEdit *>(QStringLiteral("passwordInput"))->setText(QString::fromUtf8(argv[3]));
                root->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
            } else if (page == QLatin1String("connectorHome")) {
                poll->stop();
                QTimer::singleShot(3000, [] {
                    std::printf("rss-kb %ld\n", residentKilobytes());
                    std::fflush(stdout);
                    QApplication::exit(0);
                });
            }
        });
        poll->start();
    });
    app.installEventFilter(&watcher);

    window.reset(veltrix::veltrixMain(1, argv));
    if (!window)
        return 2;
    window->show();
    return QApplication::exec();
}
