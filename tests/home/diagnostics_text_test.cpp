#include "features/tally/ui/diagnostics_text.h"

#include <gtest/gtest.h>

using namespace veltrix;

namespace {

// Recognisable values in every text that could carry a secret or an address.
const char *const kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1LTQyIn0.c2lnbmF0dXJlLXBsYW50ZWQ";
const char *const kOpaqueToken = "tok-PLANTED-7f3a9c";
const char *const kEmails[] = {"owner.planted@firm.example", "accounts+tally@planted.co.in", "ASHA@PLANTED.ORG"};

VeltrixState plantedState()
{
    VeltrixState state;
    state.settings.host = "tally-pc";
    state.settings.port = 9123;
    state.settings.paused = true;
    state.connection = TallyConnection::connected;
    state.version = "TallyPrime 4.1";
    TallyCompanyInfo open;
    open.name = std::string("Books of ") + kEmails[0];
    open.guid = "guid-open";
    state.tallyCompanies = {open};
    TallyCompany linked;
    linked.id = "c-1";
    linked.guid = "guid-open";
    linked.name = open.name;
    linked.voucherCount = 42;
    linked.lastSyncError = std::string("Refused for ") + kEmails[1] + " with Bearer " + kOpaqueToken;
    TallyCompany gone = linked;
    gone.guid = "guid-gone";
    gone.name = "Closed Co";
    gone.lastSyncError.reset();
    state.linked = {linked, gone};
    state.errors = {{"guid-open", std::string("Token ") + kToken + " was refused"}};
    state.error = std::string("Signed in as ") + kEmails[2];
    return state;
}

std::vector<ActivityEvent> plantedEvents(int count)
{
    std::vector<ActivityEvent> events;
    for (int i = count; i >= 1; --i) {
        events.push_back({QDateTime(QDate(2025, 3, 8), QTime(9, 0)).addSecs(i), ActivityKind::syncFailed,
                          "event " + std::to_string(i) + " for " + kEmails[i % 3] + ", token " + kToken});
    }
    return events;
}

} // namespace

TEST(Diagnostics, NoTokenPasswordOrEmailInTheReport)
{
    const QString text = diagnosticsText(
        {QStringLiteral("1.2.3"), QStringLiteral("Windows 11"), plantedState(), plantedEvents(150)});
    for (const char *secret : {kToken, kOpaqueToken, kEmails[0], kEmails[1], kEmails[2], "@"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(secret), Qt::CaseInsensitive)) << secret << "\n"
                                                                                    << text.toStdString();

    struct Row {
        const char *what;
        const char *expected;
    };
    for (const Row &row : std::initializer_list<Row>{
             {"version", "Program: Veltrix 1.2.3\n"},
             {"OS", "OS: Windows 11\n"},
             {"Tally", "Tally: tally-pc:9123, connected (TallyPrime 4.1)\n"},
             {"paused", "Paused: yes\n"},
             {"settings", R"("host":"tally-pc","port":9123)"},
             {"an open company, masked", "- Books of [e-mail hidden] [guid-open], open in Tally\n"},
             {"its counts", "42 vouchers"},
             {"its error here", "last error here: Token [token hidden] was refused"},
             {"a linked company not open", "- Closed Co [guid-gone], not open in Tally\n"},
             {"the newest event first", "Activity (the last 100, newest first)\n08/03/2025 09:02:30  event 150 for"},
             {"the 100th", "event 51 for"},
         }) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.expected))) << row.what << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QStringLiteral("event 50 for"))) << "only the last 100 events";
}

TEST(Diagnostics, WithoutAControllerThereAreNoEvents)
{
    const QString text = diagnosticsText({QStringLiteral("1.2.3"), QStringLiteral("Debian"), VeltrixState{}, std::nullopt});
    EXPECT_TRUE(text.contains(QStringLiteral("Activity: no events in this process")));
    EXPECT_TRUE(text.contains(QStringLiteral("(none known)")));
    EXPECT_FALSE(programVersion().isEmpty());
}

TEST(Diagnostics, MaskingTable)
{
    struct Row {
        const char *in;
        const char *out;
    };
    for (const Row &row : std::initializer_list<Row>{
             {"no address here: 10.0.0.5:9000", "no address here: 10.0.0.5:9000"},
             {"mail a.b-c@d-e.example.com now", "mail [e-mail hidden] now"},
             {"Authorization: bearer abc.def", "Authorization: bearer [token hidden]"},
             {"jwt eyJa.eyJb.c-d_e end", "jwt [token hidden] end"},
         }) {
        EXPECT_EQ(maskPersonalData(QString::fromUtf8(row.in)).toStdString(), row.out);
    }
}
