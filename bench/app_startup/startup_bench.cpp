// Start-up of the window: from starting the process to its first frame (the
// loading page), ten warm runs after one to warm the caches; and the resident
// memory of the signed-in window sitting idle with no company, against a
// stand-in service. A plain timed program: run it, read its report.
//
//     build/bench/app_startup/startup_bench [--platform offscreen|xcb]

#include "service_sim_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QProcessEnvironment probeEnvironment(const QString &platform, const QString &apiUrl, const QString &dataDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("VELTRIX_API_URL"), apiUrl);
    env.insert(QStringLiteral("VELTRIX_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("VELTRIX_TOKEN_STORE"), QStringLiteral("memory"));
    return env;
}

// Milliseconds from start to "first-frame"; -1 when it never came.
double firstFrameMs(const QProcessEnvironment &env)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    probe.start(QStringLiteral(VELTRIX_PROBE_PATH), {});
    while (probe.waitForReadyRead(10000)) {
        if (probe.readAll().contains("first-frame")) {
            const double ms = clock.nsecsElapsed() / 1e6;
            probe.waitForFinished(10000);
            return ms;
        }
    }
    probe.kill();
    probe.waitForFinished();
    return -1;
}

long idleSignedInKilobytes(const QProcessEnvironment &env, const char *email, const char *password)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(VELTRIX_PROBE_PATH),
                {QStringLiteral("--idle-signed-in"), QString::fromLatin1(email), QString::fromLatin1(password)});
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        return -1;
    }
    for (const QByteArray &line : probe.readAll().split('\n'))
        if (line.startsWith("rss-kb "))
            return line.mid(7).toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString platform = QStringLiteral("offscreen");
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--platform")
            platform = QString::fromLatin1(argv[i + 1]);

    veltrix::service_sim::ServiceSimOptions options;
    options.passwordIterations = 1000;
    veltrix::service_sim::ServiceSimServer service(options);
    service.start();
    veltrix::service_sim::NewAccount owner;
    owner.email = "owner@bench.test";
    owner.password = "bench password";
    owner.fullName = "Bench Owner";
    owner.firmName = "Bench Traders";
    service.createAccount(owner);

    QTemporaryDir data;
    const QProcessEnvironment env = probeEnvironment(platform, QString::fromStdString(service.baseUrl()), data.path());

    firstFrameMs(env); // warms the caches
    std::vector<double> runs;
    for (int i = 0; i < 10; ++i)
        runs.push_back(firstFrameMs(env));
    std::sort(runs.begin(), runs.end());
    std::printf("first frame (%s, warm, 10 runs): median %.0f ms, fastest %.0f ms, slowest %.0f ms\n",
                qPrintable(platform), (runs[4] + runs[5]) / 2, runs.front(), runs.back());

    const long rss = idleSignedInKilobytes(env, owner.email.c_str(), owner.password.c_str());
    std::printf("idle signed-in window, no company: resident %.1f MB\n", rss / 1024.0);
    service.stop();
    return runs.front() < 0 || rss < 0 ? 1 : 0;
}
