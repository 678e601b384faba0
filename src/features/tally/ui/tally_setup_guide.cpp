/*
 * Shows six set-up steps in a column and keeps them in line with the controller. The constructor
 * builds the widgets once, renders the controller's current state and then subscribes to
 * stateChanged. Each new state goes through setupGuideView() into a view value; render() compares
 * it with the one last shown and passes each step its part. The buttons do not redraw the guide
 * themselves: they start work on the controller, or open the settings or the web app. The
 * functions near the end run that work detached and decide who hears of a failure.
 */
#include "features/tally/ui/tally_setup_guide.h"

#include "core/run_detached.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/ui/tally_icons.h"
#include "features/tally/ui/tally_settings_dialog.h"
#include "shared/buttons.h"
#include "shared/confirm_dialog.h"
#include "shared/design/tokens.h"
#include "shared/flow_layout.h"
#include "shared/skeleton.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/text_lines.h"
#include "shared/ui_log.h"
#include "shared/web_page.h"

#include <QCoroTask>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace veltrix {

namespace {

// The guide's own colours: a finished step's green and an open step's grey.
constexpr QRgb kDoneGreen = 0x10B981;
constexpr QRgb kTodoGrey = 0xF1F5F9;
constexpr int kCircleRadius = 14;
constexpr double kTodoOpacity = 0.6;

// A numbered disc that turns into a check mark when the step is done. setState() repaints only on
// a change, so it can be called freely on a redraw.
class StepCircle : public QWidget {
public:
    StepCircle(int number, QWidget *parent) : QWidget(parent), m_number(number)
    {
        setFixedSize(2 * kCircleRadius, 2 * kCircleRadius);
    }
    void setState(StepState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        setAccessibleName(stepCircleName(m_number, state));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QColor fill = m_state == StepState::done      ? QColor(kDoneGreen)
                            : m_state == StepState::current ? QColor(ui::AppColors::primary)
                                                            : QColor(kTodoGrey);
        p.setBrush(fill);
        p.drawEllipse(rect());
        if (m_state == StepState::done) {
            // The pixmap is drawn for the screen's pixel ratio so that it stays sharp. On the
            // 28-pixel circle it sits (28 - 18) / 2 = 5 pixels from each edge, and the return
            // keeps the number from being painted over it.
            const QPixmap check = tallyIconPixmap(TallyIcon::check, Qt::white, 18, devicePixelRatioF());
            p.drawPixmap(QPoint((width() - 18) / 2, (height() - 18) / 2), check);
            return;
        }
        QFont bold = ui::font(ui::TextRole::titleSmall);
        bold.setWeight(QFont::Bold);
        p.setFont(bold);
        p.setPen(m_state == StepState::current ? QColor(Qt::white) : QColor(ui::AppColors::mutedText));
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
    StepState m_state = StepState::done; // differs from the first state set below
};

// The line that leads from a circle to the next one. Its width is fixed and its height expands, so
// it grows with the step's text beside it.
class StepLine : public QWidget {
public:
    explicit StepLine(QWidget *parent) : QWidget(parent)
    {
        setFixedWidth(2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    void setDone(bool done)
    {
        if (done != m_done) {
            m_done = done;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(m_done ? kDoneGreen : kTodoGrey));
    }

private:
    bool m_done = false;
};

// The same button appears in two steps; name gives each copy its own object name so that they can
// be told apart.
QPushButton *settingsButton(QWidget *parent, const char *name)
{
    QPushButton *button = ui::outlinedButton(QStringLiteral("Connection settings"), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(tallyIcon(TallyIcon::settings, QColor(ui::AppColors::text)));
    return button;
}

// Side by side, the second under the first when the window is too narrow.
QWidget *buttonRow(QWidget *parent, std::initializer_list<QWidget *> buttons)
{
    auto *row = new QWidget(parent);
    auto *layout = new ui::FlowLayout(row, Qt::AlignLeft, 8);
    layout->setContentsMargins(0, 4, 0, 0);
    for (QWidget *button : buttons)
        layout->addWidget(button);
    return row;
}

// A step's title: on one line while it fits, wrapped in a narrow window.
class StepTitle : public QLabel {
public:
    StepTitle(const QString &text, QWidget *parent) : QLabel(text, parent) { setWordWrap(true); }

    QSize sizeHint() const override
    {
        // A wrapping label would ask for a squarer shape; a title wants its one line.
        const QMargins m = contentsMargins();
        // Rounds the text's width up and adds the margins and 2 spare pixels, so that rounding
        // does not force a wrap: a text 120.3 wide without margins gives 121 + 2 = 123. The height
        // is then worked out for that width.
        const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + m.left() + m.right()
                          + 2 * margin() + 2;
        return {width, heightForWidth(width)};
    }
};

} // namespace

// ---- GuideStepWidget ----

GuideStepWidget::GuideStepWidget(int number, const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("guideStep%1").arg(number));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    left->setContentsMargins(0, 0, 0, 0);
    auto *circle = new StepCircle(number, this);
    m_circle = circle;
    left->addWidget(m_circle, 0, Qt::AlignHCenter);
    m_line = new StepLine(this);
    left->addWidget(m_line, 1, Qt::AlignHCenter);
    // Step 6 is the last, so no line leads on from it. With the line hidden nothing would take up
    // the spare height, so a stretch does. Both tests for 6 have to change if steps are added at
    // the end.
    m_line->setVisible(number != 6);
    left->addStretch(number == 6 ? 1 : 0); // the last circle stays at the top, without a line
    row->addLayout(left);

    // The text and buttons sit in a widget of their own, so the fading in render() covers them and
    // leaves the circle and line at full strength.
    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 2, 0, 16);
    content->setSpacing(6);
    auto *heading = new QWidget(m_content);
    auto *flow = new ui::FlowLayout(heading, Qt::AlignLeft, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_title = new StepTitle(title, heading);
    m_title->setObjectName(QStringLiteral("stepTitle"));
    ui::applyTextRole(m_title, ui::TextRole::sectionTitle);
    flow->addWidget(m_title);
    m_badge = new ui::StatusBadge({}, ui::BadgeTone::neutral, heading);
    m_badge->setObjectName(QStringLiteral("stepBadge"));
    m_badge->hide();
    flow->addWidget(m_badge);
    content->addWidget(heading);
    row->addWidget(m_content, 1);
    m_step.number = number;
    m_step.title = title;
}

// Appends below the heading, so the order of the calls is the order on screen.
void GuideStepWidget::addBody(QWidget *widget)
{
    m_content->layout()->addWidget(widget);
}

void GuideStepWidget::render(const GuideStep &step)
{
    if (step.state != m_step.state || !m_content->graphicsEffect() != (step.state != StepState::todo)) {
        static_cast<StepCircle *>(m_circle)->setState(step.state);
        static_cast<StepLine *>(m_line)->setDone(step.state == StepState::done);
        // A step still to come is drawn faded; the effect exists only while it is.
        if (step.state == StepState::todo) {
            // An effect already in place is kept. setGraphicsEffect() hands ownership to
            // m_content, and passing nullptr below deletes the old one.
            if (!m_content->graphicsEffect()) {
                auto *faded = new QGraphicsOpacityEffect(m_content);
                faded->setOpacity(kTodoOpacity);
                m_content->setGraphicsEffect(faded);
            }
        } else {
            m_content->setGraphicsEffect(nullptr);
        }
    }
    // The badge is touched only when its text or tone differs. Without a status it is hidden and
    // keeps its old text, since setStatus() is given a value only when there is one.
    if (step.status != m_step.status || step.tone() != m_step.tone()) {
        if (step.status)
            m_badge->setStatus(*step.status, step.tone());
        m_badge->setVisible(step.status.has_value());
    }
    // Stored last, because the tests above need the step as it was shown before.
    m_step = step;
    setAccessibleName(step.title + (step.status ? QStringLiteral(": ") + *step.status : QString()));
}

// ---- TallySetupGuide ----

TallySetupGuide::TallySetupGuide(VeltrixCubit &cubit, QString email, QUrl webAppUrl, QWidget *parent)
    : QWidget(parent), m_cubit(cubit), m_email(std::move(email)), m_webAppUrl(std::move(webAppUrl))
{
    setObjectName(QStringLiteral("tallySetupGuide"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new ui::HelperText(
        QStringLiteral("Each company in TallyPrime becomes a company in the billing app, on the web and on your phone. "
                       "Follow the steps once; after that this connector syncs by itself while it is open. Your Tally "
                       "companies, with how each sync went, are listed under the steps."),
        this));

    m_elsewhere = new QWidget(this);
    m_elsewhere->setObjectName(QStringLiteral("elsewhereNotice"));
    auto *elsewhere = new QVBoxLayout(m_elsewhere);
    elsewhere->setContentsMargins(0, 0, 0, 0);
    elsewhere->setSpacing(4);
    elsewhere->addWidget(new ui::StatusBadge(QString::fromUtf8(kElsewhereBadge), ui::BadgeTone::info, m_elsewhere));
    elsewhere->addWidget(new ui::HelperText(QString::fromUtf8(kElsewhereHelp), m_elsewhere));
    m_elsewhere->hide();
    layout->addWidget(m_elsewhere);

    m_pausedNotice = new QWidget(this);
    m_pausedNotice->setObjectName(QStringLiteral("pausedNotice"));
    auto *paused = new QVBoxLayout(m_pausedNotice);
    paused->setContentsMargins(0, 0, 0, 0);
    paused->setSpacing(4);
    auto *pausedBadge = new ui::StatusBadge(QStringLiteral("Paused"), ui::BadgeTone::warning, m_pausedNotice);
    pausedBadge->setObjectName(QStringLiteral("pausedBadge"));
    paused->addWidget(pausedBadge);
    paused->addWidget(new ui::HelperText(pausedHelp(), m_pausedNotice));
    m_pausedNotice->hide();
    layout->addWidget(m_pausedNotice);

    // The view of a default state supplies the titles. They are put on screen only here: later
    // renders change a step's circle, line, fading and badge but not its visible title.
    const SetupGuideView initial = setupGuideView(VeltrixState{}, m_email);
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        m_steps[i] = new GuideStepWidget(static_cast<int>(i + 1), initial.steps[i].title, this);
        layout->addWidget(m_steps[i]);
    }
    auto help = [](const QString &text, QWidget *owner) { return new ui::HelperText(text, owner); };

    step(1)->addBody(help(QStringLiteral("On the computer where TallyPrime is installed, install the Veltrix "
                                         "(Veltrix-Setup.exe) and open it. The Windows billing app has the same "
                                         "connector built in, so with that app nothing else is needed."),
                          step(1)));
    step(2)->addBody(help(QStringLiteral("Use the same login in the connector, on the web and on your phone, so they "
                                         "all see the same companies."),
                          step(2)));

    for (const QString &line :
         {QStringLiteral("1. Open TallyPrime."), QStringLiteral("2. Press F1 (Help) › Settings › Connectivity."),
          QStringLiteral("3. Set \"TallyPrime acts as\" to Both and \"Port\" to 9000. Press Ctrl+A to save."),
          QStringLiteral("4. If Windows Firewall asks, allow TallyPrime."),
          QStringLiteral("5. Press Check connection. Tally on another PC or port? Change it in Connection settings.")})
        step(3)->addBody(help(line, step(3)));
    m_check = ui::tonalButton(QStringLiteral("Check connection"), step(3));
    m_check->setObjectName(QStringLiteral("checkConnectionButton"));
    m_check->setIcon(tallyIcon(TallyIcon::signal, QColor(ui::AppColors::primaryDark)));
    QPushButton *settings3 = settingsButton(step(3), "settingsButtonStep3");
    step(3)->addBody(buttonRow(step(3), {m_check, settings3}));

    step(4)->addBody(help(QStringLiteral("In TallyPrime press F3 (Company) › Select Company and open each company you "
                                         "want here; several can be open at once. A company opened in Tally is seen "
                                         "within half a minute and synced. The first sync sends everything; after that "
                                         "only what changed."),
                          step(4)));
    m_syncNow = ui::filledButton(QStringLiteral("Sync now"), step(4));
    m_syncNow->setObjectName(QStringLiteral("syncNowButton"));
    m_syncNow->setIcon(tallyIcon(TallyIcon::sync, Qt::white));
    // While a sync runs the button holds a white spinner and "Syncing…" instead,
    // on the brand colour (busy, not the grey of a button that cannot be used).
    auto *busy = new QHBoxLayout(m_syncNow);
    busy->setContentsMargins(14, 0, 14, 0);
    busy->setSpacing(8);
    busy->setAlignment(Qt::AlignCenter);
    // These two lie inside the button. A push button sizes itself by its own text and icon and not
    // by a layout inside it, so render() has to reserve the width for them.
    m_spinner = new ui::InlineSpinner(Qt::white, m_syncNow);
    m_syncLabel = new QLabel(QStringLiteral("Syncing…"), m_syncNow);
    m_syncLabel->setObjectName(QStringLiteral("syncingLabel"));
    m_syncLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::applyTextRole(m_syncLabel, ui::TextRole::labelLarge);
    // A style sheet colour, unlike a palette's, holds while the button is disabled.
    m_syncLabel->setStyleSheet(QStringLiteral("color: white;"));
    busy->addWidget(m_spinner);
    busy->addWidget(m_syncLabel);
    m_spinner->hide();
    m_syncLabel->hide();
    m_pause = ui::outlinedButton(pauseActionText(false), step(4));
    m_pause->setObjectName(QStringLiteral("pauseButton"));
    m_pause->setAccessibleName(m_pause->text());
    step(4)->addBody(buttonRow(step(4), {m_syncNow, m_pause}));

    step(5)->addBody(help(QStringLiteral("Every few minutes keeps the web and the phone close to Tally; or once a day "
                                         "at a set time. Syncing runs while the Veltrix (or the Windows billing app) is "
                                         "open on the Tally PC; it can stay minimised."),
                          step(5)));
    QPushButton *settings5 = settingsButton(step(5), "settingsButtonStep5");
    step(5)->addBody(buttonRow(step(5), {settings5}));

    step(6)->addBody(help(QStringLiteral("Sign in on the web or the phone app with this account and pick a Tally company "
                                         "in the company switcher: its parties, items, sales, purchases, payments, cash, "
                                         "bank and reports are on the usual screens. Sales, purchases, payments and "
                                         "expenses made there come back here and go into Tally; parties, items and "
                                         "ledgers are added in Tally."),
                          step(6)));
    QPushButton *web = ui::outlinedButton(QStringLiteral("Open the web app"), step(6));
    web->setObjectName(QStringLiteral("openWebAppButton"));
    web->setIcon(tallyIcon(TallyIcon::openInNew, QColor(ui::AppColors::text)));
    step(6)->addBody(buttonRow(step(6), {web}));

    connect(m_check, &QPushButton::clicked, this, [this] { runDetached(m_cubit.refresh(), lcUi(), "Connection check"); });
    connect(m_syncNow, &QPushButton::clicked, this, &TallySetupGuide::syncNow);
    connect(m_pause, &QPushButton::clicked, this, &TallySetupGuide::togglePaused);
    connect(settings3, &QPushButton::clicked, this, &TallySetupGuide::openSettings);
    connect(settings5, &QPushButton::clicked, this, &TallySetupGuide::openSettings);
    connect(web, &QPushButton::clicked, this, [this] { ui::openWebPage(m_webAppUrl); });

    // Draws the current state before subscribing, because stateChanged only brings later ones. The
    // widgets and steps that render() touches must exist by now.
    render(cubit.state());
    connect(&cubit, &VeltrixCubit::stateChanged, this, &TallySetupGuide::render);
}

void TallySetupGuide::render(const VeltrixState &state)
{
    m_view = setupGuideView(state, m_email);
    // m_shown is empty before the first render, so that one goes through in full. Later states
    // that lead to an equal view end here and touch no widget.
    if (m_shown == m_view)
        return;
    for (std::size_t i = 0; i < m_steps.size(); ++i)
        m_steps[i]->render(m_view.steps[i]);
    m_elsewhere->setVisible(m_view.elsewhere);
    m_pausedNotice->setVisible(m_view.paused);
    if (!m_shown || m_shown->paused != m_view.paused) {
        m_pause->setText(pauseActionText(m_view.paused));
        m_pause->setAccessibleName(m_pause->text());
    }
    ui::setEnabledKeepingFocus(m_check, m_view.canCheckConnection);
    // Text, icon and width are redone only when syncing starts or stops. The button's own text and
    // icon are removed while the spinner and label take their place, so the accessible name has to
    // be set separately.
    if (!m_shown || m_shown->syncing != m_view.syncing) {
        ui::setBusy(m_syncNow, m_view.syncing);
        m_syncNow->setText(m_view.syncing ? QString() : QStringLiteral("Sync now"));
        m_syncNow->setIcon(m_view.syncing ? QIcon() : tallyIcon(TallyIcon::sync, Qt::white));
        m_syncNow->setAccessibleName(m_view.syncing ? QStringLiteral("Syncing…") : QStringLiteral("Sync now"));
        // The 44 covers the inner layout's margins and gap, 14 + 14 + 8 = 36, and leaves 8 over. A
        // spinner 16 wide and a label 60 wide give a minimum of 120; when idle, 0 lifts the limit.
        m_syncNow->setMinimumWidth(m_view.syncing ? m_spinner->sizeHint().width() + m_syncLabel->sizeHint().width() + 44 : 0);
        m_spinner->setVisible(m_view.syncing);
        m_syncLabel->setVisible(m_view.syncing);
    }
    // Outside the block above, since whether a sync can start may change while syncing does not.
    ui::setEnabledKeepingFocus(m_syncNow, m_view.canSyncNow);
    // Replaced only after the comparisons above have used the previous view.
    m_shown = m_view;
}

namespace {

// Waits for the sync and reports a failure to one listener: say if there is one, otherwise an
// error message on context, otherwise whoever runs the task. The QPointer turns null if the widget
// is destroyed during the wait. say is called even then, so what it captures must allow for that.
QCoro::Task<> sayingRefusal(QCoro::Task<> sync, QPointer<QWidget> context, SayRefusal say)
{
    std::exception_ptr refused;
    try {
        co_await std::move(sync);
    } catch (...) {
        refused = std::current_exception();
    }
    if (!refused)
        co_return;
    if (say)
        say(refused);
    else if (context)
        ui::showError(context, refused);
    else
        std::rethrow_exception(refused); // nobody to tell: logged by runDetached
}

} // namespace

// context may be null or may go away during the sync; unless say is set, the failure then goes to
// runDetached under the name in what.
void runSayingRefusal(QCoro::Task<> sync, QWidget *context, const char *what, SayRefusal say)
{
    runDetached(sayingRefusal(std::move(sync), context, std::move(say)), lcUi(), what);
}

void syncNowOrAskToResume(VeltrixCubit &cubit, QWidget *context, SayRefusal say)
{
    // Whether syncing is paused is read from the controller at the moment of the call. The return
    // matters: say is moved away in this branch and must not be used again below.
    if (!cubit.paused()) {
        runSayingRefusal(cubit.syncAll(true), context, "Sync of all companies", std::move(say));
        return;
    }
    // Declining starts nothing and leaves syncing paused. Resuming and syncing are one task, so a
    // failure of either is reported in the same way.
    if (ui::confirmAction(context, QStringLiteral("Resume syncing?"), resumeQuestion(), QStringLiteral("Resume and sync")))
        runSayingRefusal(cubit.resumeAndSyncAll(), context, "Resuming and syncing all companies", std::move(say));
}

void TallySetupGuide::syncNow()
{
    syncNowOrAskToResume(m_cubit, this);
}

void TallySetupGuide::togglePaused()
{
    // The new value is the opposite of the controller's own state, not of the view last shown. The
    // button's text follows when the changed state comes back through render().
    runDetached(m_cubit.setPaused(!m_cubit.paused()), lcUi(), "Pausing or resuming");
}

void TallySetupGuide::openSettings()
{
    // A new dialog is made each time, so its draft starts from the settings as they are now. It
    // deletes itself on closing, and open() returns at once without waiting for it.
    auto *dialog = new TallySettingsDialog(m_cubit, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace veltrix
