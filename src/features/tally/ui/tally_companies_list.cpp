/*
 * Shows the Tally companies as rows and keeps them in step with the controller. Each state change
 * reaches TallyCompaniesList::render, which either redraws just the rows whose sync progress moved
 * or hands the card a whole new set of rows. A row compares what it is given with what it last
 * drew, so repeated renders touch only what differs. It shows either its progress line or its
 * status lines. A single-shot timer renders again when an age changes its words, and the row's
 * menu sends the user's choices back to the controller.
 */
#include "features/tally/ui/tally_companies_list.h"

#include "core/run_detached.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/ui/synced_ago.h"
#include "features/tally/ui/tally_icons.h"
#include "features/tally/ui/tally_setup_guide.h"
#include "features/tally/ui/waiting_cubit.h"
#include "features/tally/ui/waiting_view.h"
#include "shared/buttons.h"
#include "shared/confirm_dialog.h"
#include "shared/data_table_view.h"
#include "shared/design/tokens.h"
#include "shared/empty_state.h"
#include "shared/flow_layout.h"
#include "shared/format.h"
#include "shared/list_row.h"
#include "shared/skeleton.h"
#include "shared/status_badge.h"
#include "shared/text_lines.h"
#include "shared/ui_log.h"
#include "shared/web_page.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrix {

namespace {

constexpr int kLoadingHeight = 260;
constexpr int kLetterSize = 36;
constexpr int kProgressBarWidth = 120;
constexpr int kMenuEntryHeight = 48;

// The leading circle: the name's first character on the brand tint.
class LetterCircle : public QLabel {
public:
    explicit LetterCircle(QWidget *parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("companyLetter"));
        setFixedSize(kLetterSize, kLetterSize);
        setAlignment(Qt::AlignCenter);
        QFont bold = ui::font(ui::TextRole::titleSmall);
        bold.setWeight(QFont::Bold);
        setFont(bold);
        QPalette p = palette();
        // A QLabel draws its text in the WindowText colour, so the letter is coloured there and
        // the circle is painted separately.
        p.setColor(QPalette::WindowText, QColor(ui::AppColors::primary));
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The circle goes down first so that the letter lies on top. The inner scope ends this
            // painter before QLabel::paintEvent starts its own, as a widget can have only one
            // active painter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(ui::AppColors::primarySoft));
            painter.drawEllipse(rect());
        }
        QLabel::paintEvent(event);
    }
};

// Lines made here wrap by default; a caller that needs a single line, such as the percentage or
// the sync text, turns wrapping off afterwards.
QLabel *textLine(ui::TextRole role, QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    ui::applyTextRole(label, role);
    label->setWordWrap(true);
    return label;
}

void setTextColor(QWidget *widget, QRgb colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, QColor(colour));
    widget->setPalette(p);
}

} // namespace

// ---- TallyCompaniesList ----

TallyCompaniesList::TallyCompaniesList(VeltrixCubit &cubit, TallyRepository &repository, QUrl webAppUrl, Clock clock,
                                       QWidget *parent)
    : QWidget(parent), m_cubit(cubit), m_rowContext{cubit, repository, std::move(webAppUrl)},
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    // Without a given clock, m_clock has been set to read the real time. All ages on the list go
    // through it, so a caller can fix "now" by passing its own.
    setObjectName(QStringLiteral("tallyCompaniesList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_error = new ui::ErrorText({}, this);
    m_error->setObjectName(QStringLiteral("companiesError"));
    layout->addWidget(m_error);
    m_loading = new ui::LoadingView(this);
    m_loading->setObjectName(QStringLiteral("companiesLoading"));
    m_loading->setFixedHeight(kLoadingHeight);
    layout->addWidget(m_loading);
    m_card = new ui::RowsCard(QStringLiteral("Search this list"), {}, this);
    m_card->setObjectName(QStringLiteral("companiesCard"));
    m_card->setEmptyState(new ui::EmptyState(
        ui::IconKind::business, QStringLiteral("No company open in Tally"),
        QStringLiteral("Open a company in TallyPrime (F3 › Select Company). It is seen within half a minute and synced.")));
    layout->addWidget(m_card);

    // Single shot, because the wait differs each time: every full render that gets past the
    // loading view works out the next one and starts the timer again.
    m_ageTimer.setSingleShot(true);
    m_ageTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_ageTimer, &QTimer::timeout, this, &TallyCompaniesList::refreshAges);
    // The signal only tells of later changes, so the state as it stands is drawn by hand. This has
    // to come after the widgets and the timer are set up, since render uses them all.
    render(cubit.state());
    connect(&cubit, &VeltrixCubit::stateChanged, this, &TallyCompaniesList::render);
    // A voucher made in the service shows as soon as the controller has looked
    // at the outbox, not only after the next sync that moves the company's time.
    connect(&cubit, &VeltrixCubit::outboxChecked, this, &TallyCompaniesList::reloadWaiting);
}

// Finds the rows by the linked company's id, not by the Tally guid the other lookups use. Rows
// without a link are passed over, and an id that no row shows does nothing.
void TallyCompaniesList::reloadWaiting(const std::string &companyId)
{
    for (QWidget *widget : m_card->rowWidgets()) {
        auto *row = qobject_cast<CompanyRowWidget *>(widget);
        if (!row)
            row = widget->findChild<CompanyRowWidget *>();
        if (row && row->row().linked && row->row().linked->id == companyId)
            row->reloadWaiting();
    }
}

namespace {

// Everything the rows show besides a running sync's progress.
bool sameRowsBesidesProgress(const VeltrixState &a, const VeltrixState &b)
{
    // A field that the rows start to show has to be added here. Otherwise a change in that field
    // alone would take the short path in render and leave the rows as they were.
    return a.loaded == b.loaded && a.error == b.error && a.settings == b.settings && a.errors == b.errors
           && a.outboxErrors == b.outboxErrors && a.tallyCompanies == b.tallyCompanies && a.linked == b.linked;
}

} // namespace

void TallyCompaniesList::render(const VeltrixState &state)
{
    // A progress tick during a sync: redraw only the rows whose progress moved.
    if (m_rendered && sameRowsBesidesProgress(m_state, state)) {
        std::vector<std::string> changed;
        // A guid counts as changed when its progress is new or differs from the last drawn one.
        for (const auto &[guid, progress] : state.progress)
            if (!m_state.progress.contains(guid) || m_state.progress.at(guid) != progress)
                changed.push_back(guid);
        // Progress that has gone means the sync ended for that company. Its row must be rendered
        // too, or it would keep showing the progress line.
        for (const auto &[guid, progress] : m_state.progress)
            if (!state.progress.contains(guid))
                changed.push_back(guid);
        // Stored only after both comparisons, which need the old progress, and before the rows are
        // drawn, which need the new one.
        m_state = state;
        const QDateTime now = m_clock();
        for (const std::string &guid : changed) {
            // Progress can name a company that has no row at the moment; it is then skipped.
            if (CompanyRowWidget *row = rowFor(guid)) {
                CompanyRow updated = row->row();
                row->render(updated, m_state, now);
            }
        }
        // The age timer is left running: the linked companies are equal on this path, so no sync
        // time has moved and the planned wake still holds.
        return;
    }
    m_rendered = true;
    m_state = state;
    m_error->setMessage(state.error ? QString::fromStdString(*state.error) : QString());
    // The loading view shows only while there is nothing better to show. Companies already linked,
    // or an error, bring up the card even before loading has finished.
    const bool loading = !state.loaded && state.linked.empty() && !state.error;
    m_loading->setVisible(loading);
    m_card->setVisible(!loading);
    if (loading) {
        m_ageTimer.stop();
        return;
    }

    std::vector<ui::TableRowData> rows;
    const std::vector<CompanyRow> companies = companyRows(state);
    rows.reserve(companies.size());
    for (const CompanyRow &company : companies) {
        ui::TableRowData data;
        data.key = QString::fromStdString(company.guid);
        data.searchText = QString::fromStdString(company.name);
        // The cell holds its own copy of the company but reads the state and the clock when it is
        // called, so a row drawn later gets the progress and age of that moment. The cast of an
        // existing widget relies on this function being the one that makes this card's cells.
        data.cell = [this, company](QWidget *existing) -> QWidget * {
            auto *row = existing ? static_cast<CompanyRowWidget *>(existing) : new CompanyRowWidget(m_rowContext);
            row->render(company, m_state, m_clock());
            return row;
        };
        rows.push_back(std::move(data));
    }
    m_card->setRows(std::move(rows));
    scheduleAgeRefresh();
}

CompanyRowWidget *TallyCompaniesList::rowFor(const std::string &guid) const
{
    for (QWidget *widget : m_card->rowWidgets()) {
        // The card wraps each row for its entrance; the row is a descendant.
        auto *row = qobject_cast<CompanyRowWidget *>(widget);
        if (!row)
            row = widget->findChild<CompanyRowWidget *>();
        if (row && row->row().guid == guid)
            return row;
    }
    return nullptr;
}

// Clearing the flag forces the full path. Compared with itself the state would look unchanged, so
// render would return without redrawing an age or starting the timer again.
void TallyCompaniesList::refreshAges()
{
    m_rendered = false; // the ages changed, not the state
    render(m_state);
}

void TallyCompaniesList::scheduleAgeRefresh()
{
    // "Synced 2 minutes ago" must not go stale while the controller is quiet:
    // wake when the first age on the list changes its words, at most a minute on.
    const QDateTime now = m_clock();
    // Holds the shortest wait over all linked companies. One synced 130 seconds ago asks for 50
    // seconds and one synced 30 seconds ago asks for 30, so the list wakes after 30.
    std::optional<qint64> next;
    for (const TallyCompany &company : m_state.linked) {
        if (!company.lastSyncAt)
            continue;
        const qint64 wait = msecsUntilAgoChanges(*company.lastSyncAt, now);
        next = next ? std::min(*next, wait) : wait;
    }
    // Without a single synced company there is no age to keep fresh, and a wake left from an
    // earlier list is cancelled.
    if (!next) {
        m_ageTimer.stop();
        return;
    }
    // The extra 50 ms aims just past the change, so that the new words are due at the wake. If the
    // coarse timer still fires early, the same words are drawn and a short new wait follows. The
    // wait is at most a minute, so the cast to int cannot overflow.
    m_ageTimer.start(static_cast<int>(*next) + 50);
}

// ---- CompanyRowWidget ----

CompanyRowWidget::CompanyRowWidget(const CompanyRowContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    // All lines are built once, without any company data, and render fills, shows or hides them.
    // Nothing here depends on the company, which lets the card give the same widget another row's
    // data.
    setObjectName(QStringLiteral("companyRow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_letter = new LetterCircle(this);
    m_webButton = ui::textButton(QStringLiteral("See it in the web app"), this);
    m_webButton->setObjectName(QStringLiteral("webAppButton"));
    m_webButton->setIcon(tallyIcon(TallyIcon::openInNew, QColor(ui::AppColors::primary)));
    m_moreButton = new QToolButton(this);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setIcon(tallyIcon(TallyIcon::more, QColor(ui::AppColors::mutedText)));
    m_moreButton->setToolTip(QStringLiteral("More"));
    m_moreButton->setAccessibleName(QStringLiteral("More"));
    m_moreButton->setAutoRaise(true);
    m_moreButton->setFocusPolicy(Qt::StrongFocus);
    m_listRow = new ui::ListRow(m_letter, {}, {}, {m_webButton, m_moreButton}, this);
    m_listRow->titleLabel()->setObjectName(QStringLiteral("companyName"));
    layout->addWidget(m_listRow);

    m_dataPath = new ui::ElidedLabel(this);
    m_dataPath->setObjectName(QStringLiteral("companyDataPath"));
    ui::applyTextRole(m_dataPath, ui::TextRole::secondary);
    m_listRow->addSubtitleWidget(m_dataPath);

    m_progressLine = new QWidget(this);
    m_progressLine->setObjectName(QStringLiteral("progressLine"));
    auto *progress = new QHBoxLayout(m_progressLine);
    progress->setContentsMargins(0, 2, 0, 0);
    progress->setSpacing(8);
    m_bar = new QProgressBar(m_progressLine);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(kProgressBarWidth, 6);
    // A thousand steps let the bar move by tenths of a percent.
    m_bar->setRange(0, 1000);
    m_percent = textLine(ui::TextRole::titleSmall, m_progressLine, "progressPercent");
    m_percent->setWordWrap(false);
    // A fixed size: a new percentage then repaints the label and lays out nothing.
    m_percent->setFixedSize(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 2,
                            m_percent->fontMetrics().height());
    m_message = new ui::ElidedLabel(m_progressLine);
    m_message->setObjectName(QStringLiteral("progressMessage"));
    ui::applyTextRole(m_message, ui::TextRole::bodySmall);
    setTextColor(m_message, ui::AppColors::mutedText);
    progress->addWidget(m_bar);
    progress->addWidget(m_percent);
    progress->addWidget(m_message, 1);
    // Hidden to match the empty m_progress: the line is shown exactly while m_progress has a
    // value, and renderProgress and render switch both together.
    m_progressLine->hide();
    m_listRow->addSubtitleWidget(m_progressLine);

    m_statusLines = new QWidget(this);
    m_statusLines->setObjectName(QStringLiteral("statusLines"));
    auto *status = new QVBoxLayout(m_statusLines);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(2);
    auto *first = new QWidget(m_statusLines);
    auto *flow = new ui::FlowLayout(first, Qt::AlignLeft, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_syncText = textLine(ui::TextRole::secondary, first, "syncText");
    m_syncText->setWordWrap(false);
    flow->addWidget(m_syncText);
    // The badges have a holder and a layout of their own, so renderStatus can clear them all
    // without touching the sync text beside them.
    m_badges = new QWidget(first);
    m_badges->setObjectName(QStringLiteral("statusBadges"));
    auto *badges = new ui::FlowLayout(m_badges, Qt::AlignLeft, 8);
    badges->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(m_badges);
    status->addWidget(first);
    m_mirrorLine = textLine(ui::TextRole::secondary, m_statusLines, "mirrorLine");
    status->addWidget(m_mirrorLine);
    m_errorLine = textLine(ui::TextRole::error, m_statusLines, "lastSyncError");
    status->addWidget(m_errorLine);
    m_outboxErrorLine = textLine(ui::TextRole::error, m_statusLines, "outboxError");
    status->addWidget(m_outboxErrorLine);
    m_listRow->addSubtitleWidget(m_statusLines);

    connect(m_moreButton, &QToolButton::clicked, this, &CompanyRowWidget::openMenu);
    connect(m_webButton, &QPushButton::clicked, this, [this] { ui::openWebPage(m_context.webAppUrl); });
}

// Each part is compared with m_row, the data of the last render, and set only when it differs. The
// first render has nothing to compare with, so it sets everything. m_redraws goes up only when
// something was really redrawn.
void CompanyRowWidget::render(const CompanyRow &row, const VeltrixState &state, const QDateTime &now)
{
    const bool first = !m_hasRow;
    if (first || row.name != m_row.name) {
        const QString name = QString::fromStdString(row.name);
        m_listRow->setTitle(name);
        m_letter->setText(leadingLetter(name));
        m_letter->setAccessibleName(m_letter->text());
        // Every row has one: the name says whose it is.
        m_moreButton->setAccessibleName(moreButtonName(name));
        ++m_redraws;
    }
    if (first || row.dataPath != m_row.dataPath) {
        m_dataPath->setFullText(QString::fromStdString(row.dataPath.value_or("")));
        m_dataPath->setVisible(row.dataPath.has_value() && !row.dataPath->empty());
        ++m_redraws;
    }
    const bool mirrored = row.linked && row.linked->mirrorFirmId;
    // isVisibleTo asks whether the button would show if this row did. Plain isVisible is false
    // whenever the row or a parent is hidden, and would report a difference that is not there.
    if (first || mirrored != m_webButton->isVisibleTo(this))
        m_webButton->setVisible(mirrored);

    // Running progress wins over the status. The status is not even worked out during a sync, as
    // its lines are hidden then.
    if (const auto running = state.progress.find(row.guid); running != state.progress.end()) {
        renderProgress(progressLine(running->second));
    } else {
        // This is the first render after a sync. The lines change places here, and renderStatus
        // then fills them anew because renderProgress had cleared m_status.
        if (m_progress) {
            m_progress.reset();
            m_progressLine->hide();
            m_statusLines->show();
        }
        renderStatus(companyStatus(row, state, now, ui::formatMoney));
    }

    // The waiting vouchers under a linked company: read again after every
    // sync that moves its last-sync time. The line and its holder stay, so an
    // open dialog over them is not torn down.
    if (row.linked) {
        // The company's id and its last sync time together, to the millisecond so that two syncs
        // within one second still differ. A linked company that was never synced has nothing after
        // the bar.
        const QString identity = QString::fromStdString(row.linked->id) + u'|'
                                 + (row.linked->lastSyncAt ? row.linked->lastSyncAt->toString(Qt::ISODateWithMs)
                                                           : QString());
        // A waiting line belongs to one company for its whole life, so a row that now shows
        // another company needs a new one.
        if (m_waiting && m_waiting->cubit().companyId() != row.linked->id) {
            delete m_waiting;
            m_waiting = nullptr;
        }
        if (!m_waiting) {
            m_waiting = new WaitingLine(m_context.repository, row.linked->id, m_statusLines);
            m_statusLines->layout()->addWidget(m_waiting);
        } else if (identity != m_waitingIdentity) {
            // Same company but another sync time: the line is kept and only its vouchers are read
            // again. Renders that change neither, such as progress ticks, cause no reading.
            m_waiting->cubit().load();
        }
        m_waitingIdentity = identity;
    } else if (m_waiting) {
        // The company is no longer linked, so its vouchers go from the row. The identity is
        // cleared with them, and a later link starts afresh.
        delete m_waiting;
        m_waiting = nullptr;
        m_waitingIdentity.clear();
    }
    // Stored last, because the comparisons above need the previous row.
    m_row = row;
    m_hasRow = true;
}

// Reads the vouchers again even when the sync time has not moved, which render would not do. A row
// without a link has no line and ignores the call.
void CompanyRowWidget::reloadWaiting()
{
    if (m_waiting)
        m_waiting->cubit().load();
}

void CompanyRowWidget::renderProgress(const ProgressLineText &progress)
{
    // Ticks that give the same fraction, percentage and message end here without a repaint.
    if (m_progress == progress)
        return;
    // Only the first tick of a sync swaps the lines; later ones find m_progress set.
    if (!m_progress) {
        m_statusLines->hide();
        m_progressLine->show();
    }
    m_progress = progress;
    if (progress.fraction) {
        // The range is set again each time, since an earlier tick without a fraction may have left
        // it at 0 to 0. A fraction of 0.25 gives 250, and one above 1 is held at 1000.
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(std::clamp(*progress.fraction, 0.0, 1.0) * 1000));
    } else {
        m_bar->setRange(0, 0); // moves without a value
    }
    m_percent->setText(progress.percent);
    m_percent->setVisible(!progress.percent.isEmpty());
    m_message->setFullText(progress.message);
    m_status.reset(); // the status lines are drawn afresh when the sync ends
    ++m_redraws;
}

void CompanyRowWidget::renderStatus(const CompanyStatus &status)
{
    if (m_status == status)
        return;
    // The colour depends on synced as well as the text, so a change in either redraws the line. An
    // empty m_status, on the first draw or after progress, redraws every part.
    if (!m_status || m_status->syncText != status.syncText || m_status->synced != status.synced) {
        m_syncText->setText(status.syncText);
        // Nothing below takes the success colour off again, so the return to the plain look rests
        // on applying the role here first.
        ui::applyTextRole(m_syncText, ui::TextRole::secondary);
        if (status.synced)
            setTextColor(m_syncText, ui::AppColors::success);
    }
    if (!m_status || m_status->badges != status.badges) {
        QLayout *flow = m_badges->layout();
        // takeAt only takes the item out of the layout; the badge stays a child of the holder
        // until it is deleted. It must be fetched from the item before the item goes.
        while (QLayoutItem *item = flow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const StatusBadgeText &badge : status.badges) {
            auto *chip = new ui::StatusBadge(badge.text, badge.tone, m_badges);
            chip->setObjectName(QStringLiteral("statusBadge"));
            chip->setToolTip(badge.tooltip);
            flow->addWidget(chip);
        }
        m_badges->setVisible(!status.badges.empty());
    }
    // A line without text is emptied and hidden, so nothing from an earlier status is left in it.
    m_mirrorLine->setText(status.mirrorLine.value_or(QString()));
    m_mirrorLine->setVisible(status.mirrorLine.has_value());
    m_errorLine->setText(status.error.value_or(QString()));
    m_errorLine->setVisible(status.error.has_value());
    m_outboxErrorLine->setText(status.outboxError.value_or(QString()));
    m_outboxErrorLine->setVisible(status.outboxError.has_value());
    m_status = status;
    ++m_redraws;
}

void CompanyRowWidget::openMenu()
{
    // The menu is made new for each click and deletes itself on closing, so its entries follow the
    // row and the controller's state at that moment. popup returns at once, and the choice arrives
    // later through the action's signal.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("companyMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 16px; }").arg(kMenuEntryHeight));
    for (const CompanyMenuEntry &entry : companyMenu(m_row, m_context.cubit.state())) {
        QAction *action = menu->addAction(entry.label);
        action->setEnabled(entry.enabled);
        action->setData(static_cast<int>(entry.action));
        // The action is copied into the handler, because entry is gone once the loop ends.
        connect(action, &QAction::triggered, this, [this, kind = entry.action] { runAction(kind); });
    }
    menu->popup(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height())));
}

void CompanyRowWidget::runAction(CompanyAction action)
{
    // A local reference, so that the removal below can reach the controller after the confirmation
    // without going through this row.
    VeltrixCubit &cubit = m_context.cubit;
    const std::string guid = m_row.guid;
    // A failed sync shows on the row through the controller's state; switching
    // a company off or on and unlinking it have nothing more to say.
    switch (action) {
    case CompanyAction::syncNow:
        runSayingRefusal(cubit.syncCompany(guid), this, "Sync of one company");
        break;
    case CompanyAction::stopSyncing:
        runDetached(cubit.setSyncing(guid, false), lcUi(), "Switching a company's sync off");
        break;
    case CompanyAction::startSyncing:
        runDetached(cubit.setSyncing(guid, true), lcUi(), "Switching a company's sync on");
        break;
    case CompanyAction::remove: {
        // The row can be rendered again while the menu is open, so the company may have lost its
        // link since the entry was offered.
        if (!m_row.linked)
            return;
        // Copied before the question is asked, so that the company removed is the one named in the
        // question, whatever the row shows by then.
        const TallyCompany company = *m_row.linked;
        // The confirmation runs its own loop; this row may be redrawn or gone after it.
        if (ui::confirmDelete(this, removeConfirmationTitle(company)))
            runDetached(cubit.unlink(company), lcUi(), "Removing a company");
        break;
    }
    }
}

} // namespace veltrix
