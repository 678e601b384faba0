/*
 * Builds the signed-in screen once, in the constructor, and ties a tray icon to its window later.
 * homeAccess chooses between the working cards and the refusal card; only the working branch sets
 * m_guide, and that pointer then doubles as the sign that a tray may be made. showEvent and
 * changeEvent both lead to ensureTray, which creates the tray at most once. The cubit is held by
 * reference, so it has to outlive this widget.
 */
#include "features/tally/ui/connector_home.h"

#include "features/auth/auth_bloc.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/ui/activity_dialog.h"
#include "features/tally/ui/connector_tray.h"
#include "features/tally/ui/home_account.h"
#include "features/tally/ui/tally_companies_list.h"
#include "features/tally/ui/tally_icons.h"
#include "features/tally/ui/tally_setup_guide.h"
#include "shared/buttons.h"
#include "shared/design/tokens.h"
#include "shared/section_card.h"
#include "shared/text_lines.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrix {

namespace {

constexpr int kBodyMaxWidth = 960;
constexpr int kBodyMargin = 16;

// "Sign out" must stay the last item of the row, because addActivityButton finds its place by
// counting back from the end. The click handler holds auth by reference with the bar as its
// context: the connection ends with the bar, and auth must live at least as long.
QWidget *appBar(const AppUser &user, AuthBloc &auth, QWidget *parent)
{
    auto *bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("homeAppBar"));
    // A child widget does not paint a background of its own by default; this makes it fill itself
    // with the palette's Window colour set below.
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, QColor(ui::AppColors::surface));
    bar->setPalette(p);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(20, 10, 12, 10);
    layout->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Veltrix"), bar);
    title->setObjectName(QStringLiteral("homeTitle"));
    ui::applyTextRole(title, ui::TextRole::titleLarge);
    layout->addWidget(title);
    layout->addStretch(1);

    auto *who = new QVBoxLayout;
    who->setSpacing(0);
    auto *firm = new QLabel(QString::fromStdString(user.firmName), bar);
    firm->setObjectName(QStringLiteral("homeFirm"));
    // By default QLabel guesses the format, and a name that looks like markup would be drawn as
    // rich text.
    firm->setTextFormat(Qt::PlainText);
    ui::applyTextRole(firm, ui::TextRole::titleSmall);
    auto *email = new QLabel(QString::fromStdString(user.email), bar);
    email->setObjectName(QStringLiteral("homeEmail"));
    email->setTextFormat(Qt::PlainText);
    ui::applyTextRole(email, ui::TextRole::secondary);
    who->addWidget(firm, 0, Qt::AlignRight);
    who->addWidget(email, 0, Qt::AlignRight);
    layout->addLayout(who);

    auto *signOut = ui::textButton(QStringLiteral("Sign out"), bar);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setIcon(tallyIcon(TallyIcon::logout, QColor(ui::AppColors::text)));
    QObject::connect(signOut, &QPushButton::clicked, bar, [&auth] { auth.add(AuthLogoutRequested{}); });
    layout->addWidget(signOut);
    return bar;
}

} // namespace

ConnectorHome::ConnectorHome(VeltrixCubit &cubit, AuthBloc &auth, const AppUser &user, TallyRepository &repository,
                             QUrl webAppUrl, QWidget *parent)
    : QWidget(parent), m_cubit(cubit), m_user(user)
{
    setObjectName(QStringLiteral("connectorHome"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget *bar = appBar(user, auth, this);
    layout->addWidget(bar);
    layout->addWidget(ui::makeDivider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("homeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the viewport's width; the centring of the body depends on it.
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from control to control and scrolls to each
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("homePage"));
    auto *centred = new QHBoxLayout(page);
    centred->setContentsMargins(kBodyMargin, kBodyMargin, kBodyMargin, kBodyMargin);
    auto *body = new QWidget(page);
    body->setMaximumWidth(kBodyMaxWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The body has the only stretch factor, so it grows first; once it reaches kBodyMaxWidth the
    // two side stretches share the rest. A page 1200 wide has 1168 inside its margins: 960 for the
    // body and 104 on either side.
    centred->addStretch(0);
    centred->addWidget(body, 1);
    centred->addStretch(0);

    const HomeAccess access = homeAccess(user);
    const QString email = QString::fromStdString(user.email);
    // On the refusal branch m_guide and m_companies stay null, so callers of guide() and
    // companies() must expect null.
    if (access.allowed) {
        addActivityButton(bar);
        auto *setup = new ui::SectionCard(QStringLiteral("Set up the connector"), body);
        setup->setObjectName(QStringLiteral("setupCard"));
        m_guide = new TallySetupGuide(cubit, email, webAppUrl, setup);
        setup->addWidget(m_guide);
        column->addWidget(setup);
        auto *companies = new ui::SectionCard(QStringLiteral("Tally companies"), body);
        companies->setObjectName(QStringLiteral("companiesCard"));
        m_companies = new TallyCompaniesList(cubit, repository, webAppUrl, {}, companies);
        companies->addWidget(m_companies);
        column->addWidget(companies);
    } else {
        auto *denied = new ui::SectionCard(access.title, body);
        denied->setObjectName(QStringLiteral("cannotConnectCard"));
        auto *help = new ui::HelperText(access.help, denied);
        help->setTextFormat(Qt::PlainText);
        help->setObjectName(QStringLiteral("cannotConnectHelp"));
        denied->addWidget(help);
        column->addWidget(denied);
    }
    // Takes up the spare height, so the cards stay at the top.
    column->addStretch(1);
    // Handed over only after its layout is set, as QScrollArea expects; the scroll area owns the
    // page from here on.
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);
}

ConnectorHome::~ConnectorHome() = default;

// Expects the bar made by appBar: the cast below is unchecked and needs a QHBoxLayout. Title,
// stretch, account column and "Sign out" make a count of 4, so the button goes in at index 3 and
// "Sign out" moves to the end.
void ConnectorHome::addActivityButton(QWidget *bar)
{
    // Beside "Sign out", for an account whose connector does something.
    auto *activity = ui::textButton(QStringLiteral("Activity"), bar);
    activity->setObjectName(QStringLiteral("activityButton"));
    activity->setAccessibleName(activity->text());
    auto *row = static_cast<QHBoxLayout *>(bar->layout());
    row->insertWidget(row->count() - 1, activity);
    connect(activity, &QPushButton::clicked, this, &ConnectorHome::openActivity);
}

void ConnectorHome::openActivity()
{
    ActivityDialog::open(m_cubit, this);
}

void ConnectorHome::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ensureTray();
}

// The event also arrives when the parent is taken away, hence the check for a parent before a tray
// is tied to the window.
void ConnectorHome::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Placed in a window that may stay hidden (a start in the background).
    if (event->type() == QEvent::ParentChange && parentWidget())
        ensureTray();
}

// Does nothing once m_tray is set. If the desktop has no tray yet, nothing is remembered and the
// next show or change of parent tries again. window() is read at this moment and the tray keeps
// that result, so a call before the widget sits in its final window would tie the tray to the
// wrong one.
void ConnectorHome::ensureTray()
{
    // The tray belongs to a user who may sync: it goes with this screen.
    if (!m_tray && m_guide && ConnectorTray::available())
        m_tray = new ConnectorTray(m_cubit, window(), this);
}

} // namespace veltrix
