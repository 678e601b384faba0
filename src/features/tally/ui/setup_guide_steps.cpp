/*
 * Derives everything the setup guide draws from one VeltrixState, without changing the state or
 * keeping anything between calls. setupGuideView fills the six steps with their titles and badges,
 * then marks each one done, current or to do from a parallel list of conditions. The small text
 * and permission functions beside it hold the wording and the button rules; the view takes its
 * schedule badge and both button flags from them.
 */
#include "features/tally/ui/setup_guide_steps.h"

#include "features/tally/sync/veltrix_state.h"

#include <algorithm>

namespace veltrix {

namespace {

QString hostAndPort(const VeltrixSettings &settings)
{
    return QString::fromStdString(settings.host) + u':' + QString::number(settings.port);
}

std::optional<QString> connectionStatus(const VeltrixState &state)
{
    // An unknown connection has no badge at all, so the guide claims nothing before the first
    // check. A connected Tally that gave no version is named "TallyPrime".
    switch (state.connection) {
    case TallyConnection::unknown:
        return std::nullopt;
    case TallyConnection::checking:
        return QStringLiteral("Checking for connection…");
    case TallyConnection::connected:
        return QStringLiteral("Tally connected · ")
               + (state.version ? QString::fromStdString(*state.version) : QStringLiteral("TallyPrime"))
               + QStringLiteral(" · ") + hostAndPort(state.settings);
    case TallyConnection::notRunning:
        return QStringLiteral("Tally is not answering on ") + hostAndPort(state.settings);
    }
    return std::nullopt;
}

std::optional<QString> companiesStatus(const VeltrixState &state)
{
    // The order decides which text wins: without a connection there is no badge, and a running
    // sync hides both the empty notice and the counts.
    if (state.connection != TallyConnection::connected)
        return std::nullopt;
    if (state.syncing)
        return QStringLiteral("Syncing…");
    if (state.tallyCompanies.empty())
        return QStringLiteral("No company is open in Tally");
    // Of the companies open in Tally, those synced: "2 open · 30 synced" would
    // count linked companies that are not open at all.
    const auto synced = std::count_if(state.tallyCompanies.begin(), state.tallyCompanies.end(),
                                      [&](const TallyCompanyInfo &open) {
        // An open company that is not linked, or is linked but has no sync time yet, counts as
        // open only: three open with one synced reads "3 open in Tally · 1 synced".
        const std::optional<TallyCompany> linked = state.linkedFor(open.guid);
        return linked && linked->lastSyncAt.has_value();
    });
    return QString::number(state.tallyCompanies.size()) + QStringLiteral(" open in Tally · ") + QString::number(synced)
           + QStringLiteral(" synced");
}

} // namespace

ui::BadgeTone GuideStep::tone() const
{
    // Attention is tested first, so a step that is done and still needs the user shows danger.
    // Step 4 does so when a company was synced earlier but none is open now.
    if (attention)
        return ui::BadgeTone::danger;
    return state == StepState::done ? ui::BadgeTone::success : ui::BadgeTone::neutral;
}

QString stepCircleName(int number, StepState state)
{
    const QString step = QStringLiteral("Step ") + QString::number(number) + QStringLiteral(", ");
    switch (state) {
    case StepState::done:
        return step + QStringLiteral("done");
    case StepState::current:
        return step + QStringLiteral("current");
    case StepState::todo:
        break;
    }
    return step + QStringLiteral("to do");
}

bool canCheckConnection(const VeltrixState &state)
{
    return state.connection != TallyConnection::checking && !state.syncing;
}

bool canSyncNow(const VeltrixState &state)
{
    // The connection and the open companies do not matter while paused, because the button then
    // only leads to the resume question.
    if (state.settings.paused)
        return !state.syncing;
    return !state.syncing && state.connection == TallyConnection::connected && !state.tallyCompanies.empty();
}

QString pauseActionText(bool paused)
{
    return paused ? QStringLiteral("Resume syncing") : QStringLiteral("Pause syncing");
}

QString pausedHelp()
{
    return QStringLiteral("Nothing is sent to Tally or the billing app until you resume. Check connection still asks "
                          "Tally once when you press it.");
}

QString resumeQuestion()
{
    return QStringLiteral("Syncing is paused. Resume syncing and sync now?");
}

QString scheduleStatus(const VeltrixSettings &settings)
{
    return QString::fromStdString(settings.scheduleText()) + QStringLiteral(" while the connector is open");
}

SetupGuideView setupGuideView(const VeltrixState &state, const QString &email)
{
    const bool connected = state.connection == TallyConnection::connected;
    // This counts all linked companies, open or not, unlike step 4's badge. The step can therefore
    // be done while its badge reads "1 open in Tally · 0 synced".
    const auto synced = std::count_if(state.linked.begin(), state.linked.end(),
                                      [](const TallyCompany &company) { return company.lastSyncAt.has_value(); });
    // One and the same company must have both a sync time and a mirror firm; two companies with
    // one each do not finish step 6.
    const bool mirrored = std::any_of(state.linked.begin(), state.linked.end(), [](const TallyCompany &company) {
        return company.lastSyncAt.has_value() && company.mirrorFirmId.has_value();
    });

    SetupGuideView view;
    view.steps = {{
        {1, QStringLiteral("Install the connector on the Tally PC"), StepState::todo,
         QStringLiteral("Installed: this is the Veltrix"), false},
        {2, QStringLiteral("Sign in with this account"), StepState::todo, QStringLiteral("Signed in as ") + email, false},
        {3, QStringLiteral("Let Tally answer the connector"), StepState::todo, connectionStatus(state),
         state.connection == TallyConnection::notRunning},
        {4, QStringLiteral("Open your companies in Tally and sync"), StepState::todo, companiesStatus(state),
         connected && state.tallyCompanies.empty()},
        {5, QStringLiteral("Choose when to sync"), StepState::todo, scheduleStatus(state.settings), false},
        {6, QStringLiteral("See your Tally companies in the billing app"), StepState::todo, std::nullopt, false},
    }};
    // Entry i belongs to steps[i], so the two lists must keep the same order. The first two are
    // fixed, and step 5 needs the connection as well as automatic syncing.
    const std::array<bool, 6> done = {true,    true, connected, synced > 0, state.settings.autoSync && connected,
                                      mirrored};
    // Only the first unfinished step becomes current, and later ones can still be done. With Tally
    // connected, nothing synced and automatic syncing on, steps 1, 2, 3 and 5 are done, 4 is
    // current and 6 is to do.
    for (std::size_t i = 0; i < done.size(); ++i) {
        if (done[i]) {
            view.steps[i].state = StepState::done;
        } else if (!view.currentStep) {
            view.steps[i].state = StepState::current;
            view.currentStep = view.steps[i].number;
        }
    }
    view.elsewhere = state.elsewhere;
    view.canCheckConnection = canCheckConnection(state);
    view.canSyncNow = canSyncNow(state);
    view.syncing = state.syncing;
    view.paused = state.settings.paused;
    return view;
}

} // namespace veltrix
