// The window end to end, on a real X display (Xvfb), against both stand-ins
// started as their own processes: the program's own entry builds the window,
// the test signs in through the form, syncs, watches a voucher made in the
// service wait and then go into TallyPrime, and stops TallyPrime.
//
// With VELTRIX_SCREENSHOTS set to a folder it also writes a PNG of every screen
// and state it passes through (scripts/demo runs it so on a machine without a
// display). Run through run_home_e2e.sh, which provides the display.

#include "support/stand_in_process.h"

#include "app/connector_app.h"
#include "app/main.h"
#include "app/session_gate.h"
#include "core/prefs_store.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/sync/veltrix_settings.h"
#include "features/tally/ui/connector_home.h"
#include "features/tally/ui/tally_companies_list.h"
#include "features/tally/ui/tally_setup_guide.h"
#include "shared/status_badge.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace veltrix;
using nlohmann::json;
using test::controlCall;
using test::StandInProcess;

namespace {

constexpr int kStepMs = 30'000; // generous: both stand-ins, two companies, maybe sanitizers
constexpr int kMinuteMs = 75'000; // the controller's minute, and a margin
constexpr int kVouchersPerCompany = 1200;
const char *const kEmail = "owner@demo-traders.test";
const char *const kPassword = "demo pass 42";
const char *const kVoucherMarker = "Printer paper";

// One line of what happened, for someone watching the run (the demo shows them).
void note(const QString &text)
{
    std::printf("  %s\n", qPrintable(text));
    std::fflush(stdout);
}

bool waitUntil(const std::function<bool()> &condition, int ms = kStepMs)
{
    return QTest::qWaitFor(condition, ms);
}

std::string uriPart(const std::string &text)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(text))).toStdString();
}

// Writes PNGs into VELTRIX_SCREENSHOTS, when it is set.
class Screenshots {
public:
    Screenshots() : m_folder(qEnvironmentVariable("VELTRIX_SCREENSHOTS"))
    {
        if (!m_folder.isEmpty())
            QDir().mkpath(m_folder);
    }

    bool wanted() const { return !m_folder.isEmpty(); }

    // The window as the user sees it, with the windows it shows over itself
    // (a dialog, a tooltip) drawn where they stand. A dialog gets a thin frame
    // and a shadow: without a window manager the display draws none.
    void save(const char *name, QWidget *window, const std::vector<QWidget *> &over = {}) const
    {
        if (!wanted())
            return;
        QCoreApplication::processEvents();
        QPixmap shot = window->grab();
        {
            QPainter painter(&shot);
            painter.setRenderHint(QPainter::Antialiasing);
            const qreal ratio = shot.devicePixelRatio();
            for (QWidget *top : over) {
                const QPoint at = top->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
                const QRect area(at, top->size());
                if (top->isWindow() && qobject_cast<QDialog *>(top)) {
                    painter.fillRect(QRect(QPoint(0, 0), shot.size() / ratio), QColor(15, 23, 42, 60));
                    painter.setPen(Qt::NoPen);
                    for (int spread = 16; spread > 0; --spread) {
                        painter.setBrush(QColor(15, 23, 42, 4));
                        painter.drawRoundedRect(QRectF(area.adjusted(-spread, -spread + 6, spread, spread + 6)), spread,
                                                spread);
                    }
                }
                painter.drawPixmap(at, top->grab());
                if (qobject_cast<QDialog *>(top)) {
                    painter.setPen(QColor(203, 213, 225));
                    painter.drawRect(area.adjusted(0, 0, -1, -1));
                }
            }
        }
        const QString path = QDir(m_folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        if (shot.save(path))
            std::printf("screenshot: %s\n", qPrintable(QDir::cleanPath(path)));
        else
            ADD_FAILURE() << "cannot write " << path.toStdString();
    }

private:
    QString m_folder;
};

class HomeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataDir.isValid());
        tally = std::make_unique<StandInProcess>(
            QStringLiteral(TALLY_SIM),
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"), QStringLiteral("0"),
                        QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--companies"), QStringLiteral("2"),
                        QStringLiteral("--vouchers"), QString::number(kVouchersPerCompany), QStringLiteral("--months"),
                        QStringLiteral("12"), QStringLiteral("--books-from"), QStringLiteral("2024-04-01")});
        service = std::make_unique<StandInProcess>(
            QStringLiteral(SERVICE_SIM),
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"),
                        QStringLiteral("0"), QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")});
        tallyPort = tally->port("stand-in");
        tallyControl = "http://127.0.0.1:" + std::to_string(tally->port("control"));
        apiUrl = service->address("service");
        serviceControl = service->address("control");
        ASSERT_NE(tallyPort, 0) << tally->firstLine();
        ASSERT_FALSE(apiUrl.empty()) << service->firstLine();

        controlCall(
            serviceControl, "POST", "/accounts",
            {{"email", kEmail}, {"password", kPassword}, {"fullName", "Asha Rao"}, {"firm", "Demo Traders"}, {"role", "owner"}});

        // The connector finds TallyPrime where this user said it listens: the
        // settings file holds the stand-in's address, as after "Connection settings".
        qputenv("VELTRIX_DATA_DIR", dataDir.path().toUtf8());
        qputenv("VELTRIX_TOKEN_STORE", "memory");
        qputenv("VELTRIX_REDUCE_MOTION", "1"); // screenshots without half-finished fades
        {
            PrefsStore prefs(dataDir.path());
            test::runTask(prefs.open());
            VeltrixSettings settings;
            settings.host = "127.0.0.1";
            settings.port = tallyPort;
            test::runTask(prefs.write("veltrix", settings.toJson().dump()));
        }

        const std::string apiSwitch = "--api-url=" + apiUrl;
        const char *argv[] = {"veltrix", apiSwitch.c_str()};
        root.reset(veltrixMain(2, argv));
        ASSERT_NE(root, nullptr);
        app = qobject_cast<VeltrixApp *>(root.get());
        ASSERT_NE(app, nullptr);
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }

    void TearDown() override
    {
        root.reset();
        // Requests still in flight end before the stand-ins go.
        QTest::qWait(100);
        service.reset();
        tally.reset();
    }

    QString pageName() const { return app->gate().page() ? app->gate().page()->objectName() : QString(); }
    ConnectorHome *home() const { return qobject_cast<ConnectorHome *>(app->gate().page()); }
    TallySetupGuide *guide() const { return home() ? home()->guide() : nullptr; }
    TallyCompaniesList *list() const { return home() ? home()->companies() : nullptr; }
    template <typename T>
    T *named(const char *name) const
    {
        return root->findChild<T *>(QString::fromLatin1(name));
    }

    QString syncText(const std::string &guid) const
    {
        CompanyRowWidget *row = list() ? list()->rowFor(guid) : nullptr;
        return row ? row->findChild<QLabel *>(QStringLiteral("syncText"))->text() : QString();
    }

    // The visible badges of a company's row, by text.
    ui::StatusBadge *rowBadge(const std::string &guid, const std::function<bool(const QString &)> &match) const
    {
        CompanyRowWidget *row = list() ? list()->rowFor(guid) : nullptr;
        if (!row)
            return nullptr;
        for (auto *badge : row->findChildren<ui::StatusBadge *>())
            if (badge->isVisibleTo(row) && match(badge->text()))
                return badge;
        return nullptr;
    }

    QWidget *waitingLine(const std::string &guid) const
    {
        CompanyRowWidget *row = list() ? list()->rowFor(guid) : nullptr;
        return row ? row->findChild<QWidget *>(QStringLiteral("waitingLine")) : nullptr;
    }

    // Scrolls the home page so that `widget` stands at the top (or the page at its start).
    void scrollTo(QWidget *widget) const
    {
        auto *scroll = named<QScrollArea>("homeScroll");
        ASSERT_NE(scroll, nullptr);
        const int y = widget ? widget->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16 : 0;
        scroll->verticalScrollBar()->setValue(std::max(0, y));
        QCoreApplication::processEvents();
    }
    void scrollToCompanies() const { scrollTo(named<QWidget>("companiesCard")); }

    QTemporaryDir dataDir;
    std::unique_ptr<StandInProcess> tally;
    std::unique_ptr<StandInProcess> service;
    std::uint16_t tallyPort = 0;
    std::string tallyControl;
    std::string apiUrl;
    std::string serviceControl;
    std::unique_ptr<QWidget> root;
    VeltrixApp *app = nullptr;
    Screenshots shots;
};

TEST_F(HomeEndToEnd, SignInSyncDeliverAndTallyStopped)
{
    // What TallyPrime holds: two open companies and their live vouchers.
    const json tallyCompanies = controlCall(tallyControl, "GET", "/companies");
    ASSERT_EQ(tallyCompanies.size(), 2u) << tallyCompanies.dump();
    std::vector<std::string> guids;
    std::vector<std::int64_t> voucherCounts;
    for (const json &company : tallyCompanies) {
        guids.push_back(company.at("guid").get<std::string>());
        voucherCounts.push_back(
            controlCall(tallyControl, "GET", "/companies/" + uriPart(guids.back())).at("vouchers").get<std::int64_t>());
    }

    // ---- Sign in through the form ----
    ASSERT_TRUE(waitUntil([&] { return pageName() == QLatin1String("loginScreen"); })) << pageName().toStdString();
    auto *email = named<QLineEdit>("emailInput");
    auto *password = named<QLineEdit>("passwordInput");
    ASSERT_TRUE(email && password && named<QPushButton>("loginButton"));
    email->setFocus();
    QTest::keyClicks(email, QString::fromLatin1(kEmail));
    QTest::keyClicks(password, QString::fromLatin1(kPassword));
    shots.save("sign_in", root.get());
    QTest::mouseClick(named<QPushButton>("loginButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return home() != nullptr; })) << "still on " << pageName().toStdString();
    ASSERT_NE(guide(), nullptr);
    EXPECT_EQ(named<QLabel>("homeEmail")->text(), QString::fromLatin1(kEmail));
    note(QStringLiteral("Signed in as %1").arg(QString::fromLatin1(kEmail)));

    // TallyPrime answers: step 3 done, both companies open.
    ASSERT_TRUE(waitUntil([&] { return guide()->step(3)->step().state == StepState::done; }));
    EXPECT_EQ(guide()->step(3)->badge()->tone(), ui::BadgeTone::success);
    EXPECT_TRUE(guide()->step(3)->badge()->text().startsWith(QStringLiteral("Tally connected · ")));
    EXPECT_TRUE(guide()->step(3)->badge()->text().endsWith(QStringLiteral("127.0.0.1:%1").arg(tallyPort)));
    ASSERT_TRUE(waitUntil([&] { return app->connector().state().tallyCompanies.size() == 2; }));
    note(guide()->step(3)->badge()->text());

    // ---- "Sync now" ----
    // TallyPrime answers slowly for a while, so the running sync can be seen.
    controlCall(tallyControl, "POST", "/faults", {{"kind", "export"}, {"action", "delay"}, {"delayMs", 250}, {"count", 0}});
    auto *syncNow = named<QPushButton>("syncNowButton");
    ASSERT_NE(syncNow, nullptr);
    ASSERT_TRUE(waitUntil([&] { return syncNow->isEnabled(); }));
    QTest::mouseClick(syncNow, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        CompanyRowWidget *row = list()->rowFor(guids[0]);
        return row && row->findChild<QWidget *>(QStringLiteral("progressLine"))->isVisibleTo(row);
    }));
    EXPECT_FALSE(syncNow->isEnabled());
    if (shots.wanted()) {
        // A picture with the bar on its way (not a check: a fast machine may not show it).
        waitUntil(
            [&] {
            CompanyRowWidget *row = list()->rowFor(guids[0]);
            const QString percent = row ? row->findChild<QLabel *>(QStringLiteral("progressPercent"))->text() : QString();
            return !percent.isEmpty() && percent != QStringLiteral("0%");
            },
            10'000);
        scrollToCompanies();
        shots.save("home_syncing", root.get());
    }
    controlCall(tallyControl, "DELETE", "/faults");

    // Each company: "Synced just now · N vouchers", N the vouchers TallyPrime holds.
    for (std::size_t i = 0; i < guids.size(); ++i) {
        const QString expected = QStringLiteral("Synced just now · %1 vouchers").arg(voucherCounts[i]);
        ASSERT_TRUE(waitUntil([&] { return syncText(guids[i]) == expected; }, 120'000))
            << "company " << i << ": " << syncText(guids[i]).toStdString() << ", expected " << expected.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return !app->connector().state().syncing && syncNow->isEnabled(); }));
    EXPECT_EQ(guide()->step(4)->step().state, StepState::done);
    for (const std::string &guid : guids)
        note(list()->rowFor(guid)->row().name.c_str() + QStringLiteral(": ") + syncText(guid));
    scrollToCompanies();
    shots.save("home_synced", root.get());

    // The service's ids of the two companies.
    std::vector<std::string> ids(guids.size());
    for (const json &company : controlCall(serviceControl, "GET", "/companies"))
        for (std::size_t i = 0; i < guids.size(); ++i)
            if (company.at("guid") == guids[i])
                ids[i] = company.at("id").get<std::string>();
    ASSERT_FALSE(ids[0].empty());

    // ---- The balance check: the service mirrors the first company, three parties differ ----
    std::vector<std::string> parties;
    for (const json &ledger : controlCall(tallyControl, "GET", "/companies/" + uriPart(guids[0]) + "/ledgers")) {
        const std::string parent = ledger.value("parent", "");
        if (parties.size() < 3 && (parent.find("Debtors") != std::string::npos))
            parties.push_back(ledger.at("name").get<std::string>());
    }
    ASSERT_EQ(parties.size(), 3u);
    json appBalances = json::object();
    for (std::size_t i = 0; i < parties.size(); ++i)
        appBalances[parties[i]] = 1234.56 * static_cast<double>(i + 1);
    controlCall(serviceControl, "PUT", "/companies/" + ids[0] + "/mirror",
                {{"enabled", true}, {"appBalances", appBalances}});
    // The report comes with the next reload of the linked companies; nothing
    // else about the company changed, yet its row must show it.
    QTest::mouseClick(named<QPushButton>("checkConnectionButton"), Qt::LeftButton);
    // Badges are made anew when a row redraws (a sync the timer starts may do
    // so at any moment): look the badge up again before each use.
    const auto mirrorBadge = [&] {
        return rowBadge(guids[0], [](const QString &text) { return text.endsWith(QStringLiteral(" from Tally")); });
    };
    ui::StatusBadge *mirror = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        mirror = mirrorBadge();
        return mirror != nullptr;
    }));
    EXPECT_EQ(mirror->text(), QStringLiteral("3 parties differ from Tally"));
    note(QStringLiteral("The service's balance check: ") + mirror->text());
    EXPECT_EQ(mirror->toolTip().split(u'\n').size(), 3);
    for (const std::string &party : parties)
        EXPECT_TRUE(mirror->toolTip().contains(QString::fromStdString(party) + QStringLiteral(": app "))) << party;
    // Every step is done now: the first company is mirrored into a firm of the app.
    ASSERT_TRUE(waitUntil([&] { return !guide()->view().currentStep.has_value(); }));
    scrollTo(nullptr);
    shots.save("guide_all_done", root.get());
    if (shots.wanted()) {
        scrollToCompanies();
        waitUntil([&] { return (mirror = mirrorBadge()) != nullptr; });
        ASSERT_NE(mirror, nullptr);
        const QPoint inside(8, mirror->height() / 2);
        QHelpEvent hover(QEvent::ToolTip, inside, mirror->mapToGlobal(inside));
        QApplication::sendEvent(mirror, &hover);
        QWidget *tip = nullptr;
        waitUntil(
            [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible())
                    tip = top;
            return tip != nullptr;
            },
            5000);
        if (tip)
            shots.save("mirror_tooltip", root.get(), {tip});
        else
            ADD_FAILURE() << "the mirror badge's tooltip did not show";
    }

    // ---- A voucher made in the app waits, then goes into TallyPrime ----
    const json entries = json::array(
        {{{"ledger", "Printing & Stationery"}, {"amount", 1180}}, {{"ledger", "Cash"}, {"amount", -1180}}});
    const json row = controlCall(serviceControl, "POST", "/companies/" + ids[0] + "/outbox",
                                 {{"action", "create"},
                                  {"status", "pending_approval"},
                                  {"voucher",
                                   {{"voucherType", "Payment"},
                                    {"baseType", "Payment"},
                                    {"date", "2025-03-10"},
                                    {"narration", std::string(kVoucherMarker) + ", paid in cash"},
                                    {"entries", entries},
                                    {"items", json::array()}}}});
    const std::string rowId = row.at("id").get<std::string>();
    // A sync of that company reads the waiting vouchers again (one still to be approved is not claimed).
    list()->rowFor(guids[0])->runAction(CompanyAction::syncNow);
    ASSERT_TRUE(waitUntil(
        [&] {
        QWidget *line = waitingLine(guids[0]);
        return line && line->isVisibleTo(list()->rowFor(guids[0]))
               && line->accessibleName() == QStringLiteral("1 entry waiting to go into Tally");
        },
        60'000))
        << (waitingLine(guids[0]) ? waitingLine(guids[0])->accessibleName().toStdString() : "no line");
    ASSERT_TRUE(waitUntil([&] { return !app->connector().state().syncing; }));
    note(QStringLiteral("A payment made in the app, to be approved: ") + waitingLine(guids[0])->accessibleName());
    scrollToCompanies();
    shots.save("home_waiting", root.get());

    // The line opens the dialog of what is not yet in Tally.
    QTest::mouseClick(waitingLine(guids[0]), Qt::LeftButton);
    QWidget *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = named<QWidget>("waitingDialog");
        return dialog && dialog->isVisible() && dialog->findChild<QWidget *>(QStringLiteral("waitingRow"));
    }));
    const auto *subtitle = dialog->findChild<QLabel *>(QStringLiteral("waitingSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(subtitle->text().endsWith(QStringLiteral("waiting for approval"))) << subtitle->text().toStdString();
    shots.save("waiting_dialog", root.get(), {dialog});
    dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return named<QWidget>("waitingDialog") == nullptr; }));

    // Approved in the app: the controller's own schedule puts it into
    // TallyPrime within its minute, with no one pressing anything. The test
    // beats the 30-second timer once itself rather than wait for it; the real
    // timer keeps running and would do the same.
    controlCall(serviceControl, "POST", "/outbox/" + rowId + "/approve", json::object());
    app->connector().tick();
    const std::string markerQuery = "/companies/" + uriPart(guids[0]) + "/vouchers?marker=" + uriPart(kVoucherMarker);
    ASSERT_TRUE(waitUntil([&] { return controlCall(tallyControl, "GET", markerQuery).at("total") == 1; }, kMinuteMs));
    {
        const json written = controlCall(tallyControl, "GET", markerQuery).at("vouchers").at(0);
        note(QStringLiteral("Approved; the connector put it into TallyPrime: %1 No. %2 of %3, \"%4\"")
                 .arg(QString::fromStdString(written.value("type", "")),
                      QString::fromStdString(written.value("number", "")), QString::fromStdString(written.value("date", "")),
                      QString::fromStdString(written.value("narration", ""))));
    }
    ASSERT_TRUE(waitUntil([&] {
        for (const json &r : controlCall(serviceControl, "GET", "/companies/" + ids[0] + "/outbox"))
            if (r.at("id") == rowId)
                return r.at("status") == "posted";
        return false;
    }));
    // ... and the line under the company goes away.
    ASSERT_TRUE(waitUntil(
        [&] {
        QWidget *line = waitingLine(guids[0]);
        return line && !line->isVisibleTo(list()->rowFor(guids[0]));
        },
        kMinuteMs));
    ASSERT_TRUE(waitUntil([&] { return !app->connector().state().syncing; }));

    // ---- Connection settings ----
    scrollTo(nullptr);
    QTest::mouseClick(named<QPushButton>("settingsButtonStep5"), Qt::LeftButton);
    QWidget *settings = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settings = named<QWidget>("tallySettingsDialog");
        return settings && settings->isVisible();
    }));
    EXPECT_EQ(settings->findChild<QLineEdit *>(QStringLiteral("portField"))->text(), QString::number(tallyPort));
    shots.save("settings_dialog", root.get(), {settings});
    settings->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return named<QWidget>("tallySettingsDialog") == nullptr; }));

    // ---- TallyPrime stops: within one tick, step 3 says so ----
    tally->stop();
    app->connector().tick();
    ASSERT_TRUE(waitUntil([&] { return guide()->step(3)->badge()->tone() == ui::BadgeTone::danger; }));
    EXPECT_EQ(guide()->step(3)->badge()->text(), QStringLiteral("Tally is not answering on 127.0.0.1:%1").arg(tallyPort));
    EXPECT_EQ(guide()->view().currentStep, std::optional<int>(3));
    note(QStringLiteral("TallyPrime stopped: ") + guide()->step(3)->badge()->text());
    ASSERT_TRUE(waitUntil([&] { return !app->connector().state().syncing; }));
    scrollTo(nullptr);
    shots.save("guide_tally_not_answering", root.get());
}

} // namespace
