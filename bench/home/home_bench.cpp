// The home screen's cost on the UI thread with many companies: one progress
// update during a sync, one full republish after a sync, and an idle minute.
// Each redraw is timed with the layout and painting it causes (the events it
// posts are processed inside the measurement), on the offscreen platform with
// the real theme. A plain timed program: run it, read its report.
//
//     home_bench [--companies 200] [--idle-seconds 60]

#include "cpu_clock.h"

#include "core/api_client.h"
#include "core/prefs_store.h"
#include "core/token_store.h"
#include "data/repositories/auth_repository.h"
#include "data/repositories/tally_repository.h"
#include "features/auth/auth_bloc.h"
#include "features/tally/sync/connector_lock.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/ui/connector_home.h"
#include "features/tally/ui/tally_companies_list.h"
#include "features/tally/ui/tally_setup_guide.h"
#include "shared/design/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace veltrix;

class NoLock final : public ConnectorLock {
public:
    bool tryAcquire() override { return true; }
    void release() override { }
};

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

VeltrixState manyCompanies(int count, const QDateTime &syncedAt)
{
    VeltrixState state;
    state.connection = TallyConnection::connected;
    state.version = "TallyPrime 5.1";
    state.loaded = true;
    for (int i = 0; i < count; ++i) {
        TallyCompanyInfo info;
        info.guid = "guid-" + std::to_string(i);
        info.name = "Company " + std::to_string(1000 + i) + " Traders";
        info.dataPath = "C:\\TallyPrime\\Data\\" + std::to_string(10000 + i);
        state.tallyCompanies.push_back(info);
        TallyCompany linked;
        linked.id = "id-" + std::to_string(i);
        linked.guid = info.guid;
        linked.name = info.name;
        linked.dataPath = info.dataPath;
        linked.lastSyncAt = syncedAt;
        linked.voucherCount = 20000 + i;
        linked.mirrorFirmId = "firm-" + std::to_string(i);
        TallyMirrorReport report;
        report.parties = 200;
        report.items = 500;
        report.invoices = 14000;
        if (i % 3 == 0)
            for (int m = 0; m < 12; ++m)
                report.mismatches.push_back({"Party " + std::to_string(m), 100.0 * m, 90.0 * m});
        linked.mirrorReport = report;
        state.linked.push_back(linked);
    }
    return state;
}

double threadCpuMs()
{
    return bench::threadCpuSeconds() * 1000.0;
}

// CPU time of the UI thread for `redraw` plus the events it leaves behind.
template <typename F>
double cpuMsOf(F &&redraw)
{
    const double start = threadCpuMs();
    redraw();
    QApplication::processEvents();
    QApplication::processEvents();
    return threadCpuMs() - start;
}

} // namespace

int main(int argc, char **argv)
{
    int companies = 200;
    int idleSeconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--companies"))
            companies = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--idle-seconds"))
            idleSeconds = std::atoi(argv[i + 1]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::applyTheme(app);

    QTemporaryDir dir;
    MemoryTokenStore tokens;
    ApiClient api(tokens, QUrl(QStringLiteral("http://127.0.0.1:1/api/v1")));
    PrefsStore prefs(dir.path());
    AuthRepository authRepository(api, prefs);
    AuthBloc auth(authRepository);
    TallyRepository repository(api);
    VeltrixCubit cubit(repository, prefs, false, std::make_unique<NoLock>());
    AppUser user;
    user.email = "owner@example.com";
    user.firmName = "Sharma Traders";

    ConnectorHome home(cubit, auth, user, repository, QUrl(QStringLiteral("https://example.com/app/")));
    home.resize(1100, 900);
    home.show();
    const QDateTime now = QDateTime::currentDateTime();
    VeltrixState state = manyCompanies(companies, now.addSecs(-3600));
    const double firstMs = cpuMsOf([&] {
        home.guide()->render(state);
        home.companies()->render(state);
    });
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 600) // past the rows' entrance
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    // Progress updates of a sync of the company on view.
    state.syncing = true;
    const int ticks = 200;
    double progressMs = 0, worstProgressMs = 0;
    for (int i = 0; i < ticks; ++i) {
        state.progress = {{"guid-0", {"Vouchers of April 2024", double(i) / ticks}}};
        const double ms = cpuMsOf([&] {
            home.guide()->render(state);
            home.companies()->render(state);
        });
        progressMs += ms;
        worstProgressMs = std::max(worstProgressMs, ms);
    }

    // Full republishes after a sync: every company has a new last-sync time and count.
    const int republishes = 20;
    double republishMs = 0, worstRepublishMs = 0;
    for (int r = 0; r < republishes; ++r) {
        VeltrixState after = manyCompanies(companies, now.addSecs(r));
        for (TallyCompany &company : after.linked)
            company.voucherCount += r + 1;
        const double ms = cpuMsOf([&] {
            home.guide()->render(after);
            home.companies()->render(after);
        });
        republishMs += ms;
        worstRepublishMs = std::max(worstRepublishMs, ms);
        state = after;
    }

    // Idle: nothing is published; only the screen's own timers may run.
    const double idleCpuStart = bench::processCpuSeconds();
    const double idleWallStart = bench::wallSeconds();
    QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double idleCpu = bench::processCpuSeconds() - idleCpuStart;
    const double idleWall = bench::wallSeconds() - idleWallStart;

    std::printf("home screen, %d companies open and linked (page of 25 rows on view)\n", companies);
    std::printf("  first draw:             %8.2f ms CPU\n", firstMs);
    std::printf("  progress update:        %8.3f ms CPU mean, %.3f ms worst (%d updates)\n", progressMs / ticks,
                worstProgressMs, ticks);
    std::printf("  republish after a sync: %8.2f ms CPU mean, %.2f ms worst (%d republishes)\n",
                republishMs / republishes, worstRepublishMs, republishes);
    std::printf("  idle:                   %8.3f %% CPU over %.0f s\n", 100.0 * idleCpu / idleWall, idleWall);
    std::printf("  resident:               %8.1f MB\n", residentKiB() / 1024.0);
    return 0;
}
