/*
 * Shows a company's outbox entries that are not yet in Tally: a clickable line of badges, and a
 * dialog listing the entries with their buttons. The line owns the holder of the rows and starts
 * the first load; its dialog works on the same holder, so one rowsChanged signal redraws both. A
 * button in the dialog runs a coroutine that asks the repository to retry or discard the voucher,
 * shows the outcome in a snack bar, makes room for it and loads the rows again. A redraw deletes
 * the old badges or entries and builds new ones, so pointers to them must not be kept.
 */
#include "features/tally/ui/waiting_view.h"

#include "data/repositories/tally_repository.h"
#include "features/tally/ui/tally_icons.h"
#include "features/tally/ui/waiting_cubit.h"
#include "features/tally/ui/waiting_texts.h"
#include "shared/buttons.h"
#include "shared/design/tokens.h"
#include "shared/dialog_frame.h"
#include "shared/flow_layout.h"
#include "shared/format.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/text_lines.h"

#include <QApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrix {

namespace {

constexpr int kDialogContentWidth = 560;

// The dialog and the holder may both be gone when the service answers.
QCoro::Task<> runWaitingAction(QPointer<WaitingDialog> dialog, QPointer<WaitingCubit> cubit, bool retry, std::string rowId)
{
    if (!cubit)
        co_return;
    // Taken from the holder before the first co_await, since the holder may be deleted while the
    // call runs.
    TallyRepository &repository = cubit->repository();
    const std::string companyId = cubit->companyId();
    std::exception_ptr failure;
    try {
        if (retry) {
            auto call = repository.retryVoucher(companyId, rowId);
            co_await std::move(call);
        } else {
            auto call = repository.discardVoucher(companyId, rowId);
            co_await std::move(call);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A QPointer reads null once its dialog is deleted; a dialog that is closed but not yet
    // deleted has nowhere to show the message.
    if (!dialog || !dialog->isVisible())
        co_return;
    if (failure)
        ui::showError(dialog, failure);
    else
        ui::showSuccess(dialog, retry ? QStringLiteral("It will be sent again")
                                      : QStringLiteral("Discarded: it will not go into Tally"));
    // Has to follow showError or showSuccess, because it measures the bar they put into the
    // dialog.
    dialog->fitMessageRoom();
    if (cubit)
        co_await cubit->load();
}

} // namespace

// ---- WaitingLine ----

WaitingLine::WaitingLine(TallyRepository &repository, std::string companyId, QWidget *parent)
    : QAbstractButton(parent), m_cubit(new WaitingCubit(repository, std::move(companyId), this))
{
    setObjectName(QStringLiteral("waitingLine"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // As wide as its badges (the focus ring hugs them), narrower when they wrap.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    m_badges = new QWidget(this);
    new ui::FlowLayout(m_badges, Qt::AlignLeft, 8);
    m_badges->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_badges);
    connect(m_cubit, &WaitingCubit::rowsChanged, this, &WaitingLine::render);
    connect(this, &QAbstractButton::clicked, this, &WaitingLine::openDialog);
    // Hides the line until there are rows. The holder stays silent when the first answer is an
    // empty list, the same as it started with, so nothing else would hide it.
    render({});
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped.
    m_cubit->load();
}

QSize WaitingLine::sizeHint() const
{
    return layout()->sizeHint();
}

int WaitingLine::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void WaitingLine::paintEvent(QPaintEvent *)
{
    // The badges draw themselves; the focus ring is the design system's.
}

WaitingLine::~WaitingLine()
{
    // The holder is a child object and is deleted only after this body; closing it first keeps a
    // running load from publishing to a line being torn down.
    m_cubit->close();
}

void WaitingLine::render(const std::vector<TallyOutboxRow> &rows)
{
    QLayout *flow = m_badges->layout();
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QStringList texts;
    for (const StatusBadgeText &badge : waitingSummary(rows)) {
        flow->addWidget(new ui::StatusBadge(badge.text, badge.tone, m_badges));
        texts << badge.text;
    }
    // Three queued rows and a failed one give "3 entries waiting to go into Tally, 1 refused by
    // Tally: see why"; no rows give no badges, and the line hides.
    const QString sentence = texts.join(QStringLiteral(", "));
    setText(sentence); // not drawn: its name for screen readers, as the badges read
    setAccessibleName(sentence);
    setToolTip(texts.isEmpty() ? QString() : QStringLiteral("See the vouchers not yet in Tally"));
    setVisible(!texts.isEmpty());
}

void WaitingLine::openDialog()
{
    // The dialog belongs to the window, not to this line, and open() returns at once, so it has to
    // delete itself on closing.
    auto *dialog = new WaitingDialog(*m_cubit, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// ---- WaitingDialog ----

WaitingDialog::WaitingDialog(WaitingCubit &cubit, QWidget *parent) : QDialog(parent), m_cubit(&cubit)
{
    const ui::DialogFrame frame = ui::buildDialogFrame(*this, QStringLiteral("waitingDialog"),
                                                       QStringLiteral("Not yet in Tally"));
    QVBoxLayout *outer = frame.outer;
    QScrollArea *scroll = frame.body;
    m_list = new QWidget(scroll);
    m_list->setFixedWidth(kDialogContentWidth);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    scroll->setMinimumWidth(kDialogContentWidth + 4);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = ui::textButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    m_close = close;
    buttons->addWidget(close);
    outer->addLayout(buttons);
    // Empty space below the button row, zero high until fitMessageRoom gives a message its room.
    m_messageRoom = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    outer->addSpacerItem(m_messageRoom);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    connect(&cubit, &WaitingCubit::rowsChanged, this, &WaitingDialog::render);
    render(cubit.rows());
}

void WaitingDialog::render(const std::vector<TallyOutboxRow> &rows)
{
    // The list is built anew, which deletes the button the keyboard was on
    // (Enter on "Discard"): the keyboard goes back to the same button of the
    // same entry when it is still there, else to "Close", never to nowhere.
    QWidget *focused = QApplication::focusWidget();
    QString focusedRow, focusedButton;
    const bool inList = focused && m_list->isAncestorOf(focused);
    if (inList) {
        focusedButton = focused->objectName();
        // Climbs from the focused button to the entry around it, the widget that carries a rowId.
        for (QWidget *up = focused; up && up != m_list; up = up->parentWidget())
            if (up->property("rowId").isValid())
                focusedRow = up->property("rowId").toString();
    }
    build(rows);
    if (!inList)
        return;
    // "Close" stays the target when the entry or its button is gone. A refused entry sent again
    // may come back as queued, which has no "Send again" button, so the keyboard then moves to
    // "Close".
    QWidget *next = m_close;
    for (QWidget *entry : m_list->findChildren<QWidget *>(QStringLiteral("waitingRow"), Qt::FindDirectChildrenOnly))
        if (entry->property("rowId").toString() == focusedRow)
            if (auto *same = entry->findChild<QWidget *>(focusedButton))
                next = same;
    next->setFocus(Qt::OtherFocusReason);
}

void WaitingDialog::build(const std::vector<TallyOutboxRow> &rows)
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (rows.empty()) {
        auto *done = new QLabel(QStringLiteral("Everything made here is in Tally."), m_list);
        done->setObjectName(QStringLiteral("waitingEmpty"));
        m_listLayout->addWidget(done);
        m_listLayout->addStretch();
        // A window does not shrink by itself when its content does, so after a long list it is
        // fitted to the one sentence.
        resize(sizeHint());
        return;
    }
    auto *help = new ui::HelperText(QStringLiteral("Made in the app, waiting for the Windows app on the Tally PC to put "
                                                   "them into Tally (within a minute while it is open)."),
                                    m_list);
    m_listLayout->addWidget(help);
    m_listLayout->addSpacing(8);
    for (const TallyOutboxRow &row : rows) {
        auto *entry = new QWidget(m_list);
        // render() finds entries and buttons by their object names and the rowId property;
        // changing one here alone loses the keyboard's place.
        entry->setObjectName(QStringLiteral("waitingRow"));
        entry->setProperty("rowId", QString::fromStdString(row.id));
        auto *line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(waitingTitle(row), entry);
        title->setObjectName(QStringLiteral("waitingTitle"));
        ui::applyTextRole(title, ui::TextRole::bodyMedium);
        auto *subtitle = new QLabel(waitingSubtitle(row, ui::formatMoney), entry);
        subtitle->setObjectName(QStringLiteral("waitingSubtitle"));
        subtitle->setWordWrap(true);
        ui::applyTextRole(subtitle, waitingRefused(row) ? ui::TextRole::error : ui::TextRole::secondary);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        entry->setAccessibleName(title->text());
        entry->setAccessibleDescription(subtitle->text());
        // A refused entry gets both buttons, one waiting for approval or queued only "Discard",
        // and one being sent neither.
        if (canSendAgain(row)) {
            auto *again = ui::textButton(QStringLiteral("Send again"), entry);
            again->setObjectName(QStringLiteral("sendAgainButton"));
            again->setAccessibleDescription(title->text()); // which voucher, after the name
            // The id is captured by value: the row belongs to a list that the next load may
            // replace.
            connect(again, &QPushButton::clicked, this, [this, id = row.id] { sendAgain(id); });
            line->addWidget(again, 0, Qt::AlignVCenter);
        }
        if (canDiscard(row)) {
            auto *discardButton = new QToolButton(entry);
            discardButton->setObjectName(QStringLiteral("discardButton"));
            discardButton->setIcon(tallyIcon(TallyIcon::trash, QColor(ui::AppColors::mutedText)));
            discardButton->setToolTip(QStringLiteral("Discard"));
            discardButton->setAccessibleName(QStringLiteral("Discard"));
            discardButton->setAccessibleDescription(title->text());
            discardButton->setAutoRaise(true);
            discardButton->setFocusPolicy(Qt::StrongFocus);
            connect(discardButton, &QToolButton::clicked, this, [this, id = row.id] { discard(id); });
            line->addWidget(discardButton, 0, Qt::AlignVCenter);
        }
        m_listLayout->addWidget(entry);
    }
    m_listLayout->addStretch();
}

WaitingDialog::~WaitingDialog()
{
    // The message bar goes with the dialog's children, after this body has
    // run; its destroyed() must not call into a dialog half torn down.
    for (QWidget *bar : findChildren<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        disconnect(bar, nullptr, this, nullptr);
}

void WaitingDialog::fitMessageRoom()
{
    // The message sits 16 above the dialog's bottom edge; keep 8 between it and the button row.
    constexpr int kGapBelow = 16;
    constexpr int kGapAbove = 8;
    QWidget *bar = findChild<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
    int room = 0;
    if (bar) {
        const int bottomMargin = layout()->contentsMargins().bottom();
        // With a bar 48 high and a bottom margin of 24 the room is 48 + 16 + 8 - 24 = 48. A margin
        // that already holds the bar and both gaps gives zero or less, which counts as no room.
        room = std::max(0, bar->height() + kGapBelow + kGapAbove - bottomMargin);
        // Runs this method again when the bar goes; UniqueConnection keeps repeated calls for the
        // same bar from connecting twice.
        connect(bar, &QObject::destroyed, this, &WaitingDialog::fitMessageRoom, Qt::UniqueConnection);
    }
    if (room == m_roomHeight)
        return;
    // Only the difference is added, so a size the user dragged is kept: a room of 48 becoming 66
    // adds 18, and 66 becoming 0 takes 66 away.
    const int grow = room - m_roomHeight;
    m_roomHeight = room;
    m_messageRoom->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // changeSize alone does not make the layout recompute; it has to be invalidated.
    layout()->invalidate();
    resize(width(), height() + grow);
}

void WaitingDialog::sendAgain(const std::string &rowId)
{
    // The coroutine takes the id by value, so its copy outlives the button whose handler holds the
    // original.
    runWaitingAction(this, m_cubit, true, rowId);
}

void WaitingDialog::discard(const std::string &rowId)
{
    runWaitingAction(this, m_cubit, false, rowId);
}

} // namespace veltrix
