/*
 * Builds the connection settings form and edits a private draft of the settings. The switches, the
 * two schedule options and the time picker write to m_draft, whose changed signal runs render(),
 * which puts the draft back on the widgets. Host, port and interval stay as plain text in their
 * fields until save() reads them, validates them and merges them with the draft. storeThenClose()
 * then hands the result to the controller and waits for the write, with the dialog closing on
 * success or showing the error.
 */
#include "features/tally/ui/tally_settings_dialog.h"

#include "core/api_exception.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/ui/settings_form.h"
#include "shared/buttons.h"
#include "shared/design/tokens.h"
#include "shared/dialog_frame.h"
#include "shared/text_field.h"
#include "shared/text_lines.h"
#include "shared/toggle_switch.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace veltrix {

namespace {

constexpr int kDialogWidth = 460;
constexpr int kIntervalWidth = 72;
constexpr int kMaxScrollHeight = 560;

// Port and interval take digits only: anything else typed or pasted is dropped
// as it arrives, keeping the cursor where the user was.
void keepDigitsOnly(QLineEdit *edit)
{
    // The hint only suggests a numeric on-screen keyboard; the handler below does the filtering.
    // textEdited fires for the user's edits but not for setText(), so the correction made in the
    // handler does not call it again.
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        QString digits;
        int cursor = edit->cursorPosition();
        for (qsizetype i = 0; i < text.size(); ++i) {
            // isDigit() also accepts digits of other scripts, so the code point check limits it to
            // 0 to 9. Each character dropped before the cursor moves it one place left: "90a0"
            // with the cursor at 3 becomes "900" with the cursor at 2.
            if (text[i].isDigit() && text[i].unicode() < 128)
                digits += text[i];
            else if (i < cursor)
                --cursor;
        }
        if (digits != text) {
            edit->setText(digits);
            edit->setCursorPosition(cursor);
        }
    });
}

} // namespace

// m_initial is a copy taken when the dialog is built, and m_draft starts from it. Members are
// initialised in the order of their declaration, so m_initial must stay declared before m_draft.
TallySettingsDialog::TallySettingsDialog(VeltrixCubit &cubit, QWidget *parent)
    : QDialog(parent), m_cubit(cubit), m_initial(cubit.state().settings), m_draft(m_initial)
{
    setFixedWidth(kDialogWidth);
    const ui::DialogFrame frame = ui::buildDialogFrame(*this, QStringLiteral("tallySettingsDialog"),
                                                       QStringLiteral("Connection settings"));
    QVBoxLayout *outer = frame.outer;
    QScrollArea *scroll = frame.body;
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *where = new QHBoxLayout;
    where->setSpacing(12);
    m_host = new ui::TextField(QStringLiteral("Host name"), content);
    m_host->lineEdit()->setObjectName(QStringLiteral("hostField"));
    // Host, port and interval are filled once from m_initial. render() does not write them, so a
    // redraw caused by a switch cannot wipe what is being typed.
    m_host->setText(QString::fromStdString(m_initial.host));
    m_port = new ui::TextField(QStringLiteral("Port number"), content);
    m_port->lineEdit()->setObjectName(QStringLiteral("portField"));
    m_port->setText(QString::number(m_initial.port));
    keepDigitsOnly(m_port->lineEdit());
    where->addWidget(m_host, 3, Qt::AlignTop);
    where->addWidget(m_port, 2, Qt::AlignTop);
    column->addLayout(where);
    column->addWidget(new ui::HelperText(QStringLiteral("Tally on this PC: localhost and the port set in TallyPrime "
                                                        "(F1 › Settings › Connectivity), usually 9000."),
                                         content));

    m_auto = new ui::ToggleSwitch(QStringLiteral("Sync automatically"), content);
    m_auto->setObjectName(QStringLiteral("autoSwitch"));
    column->addWidget(m_auto);
    auto *autoSubtitle = new QLabel(QStringLiteral("While this app is open on this PC"), content);
    ui::applyTextRole(autoSubtitle, ui::TextRole::secondary);
    column->addWidget(autoSubtitle);

    m_schedule = new QWidget(content);
    m_schedule->setObjectName(QStringLiteral("scheduleChoice"));
    auto *schedule = new QVBoxLayout(m_schedule);
    schedule->setContentsMargins(0, 4, 0, 0);
    schedule->setSpacing(8);
    auto *everyRow = new QHBoxLayout;
    everyRow->setSpacing(8);
    m_everyOption = new QRadioButton(QStringLiteral("Every"), m_schedule);
    m_everyOption->setObjectName(QStringLiteral("intervalOption"));
    m_everyOption->setAccessibleName(QStringLiteral("Every"));
    m_interval = new QLineEdit(QString::number(m_initial.intervalMinutes), m_schedule);
    m_interval->setObjectName(QStringLiteral("intervalField"));
    m_interval->setAccessibleName(QStringLiteral("Interval (minutes)"));
    m_interval->setFixedWidth(kIntervalWidth);
    keepDigitsOnly(m_interval);
    auto *minutes = new QLabel(QStringLiteral("minutes"), m_schedule);
    everyRow->addWidget(m_everyOption);
    everyRow->addWidget(m_interval);
    everyRow->addWidget(minutes);
    everyRow->addStretch();
    schedule->addLayout(everyRow);
    m_intervalError = new ui::ErrorText({}, m_schedule);
    m_intervalError->setObjectName(QStringLiteral("intervalError"));
    schedule->addWidget(m_intervalError);
    auto *dailyRow = new QHBoxLayout;
    dailyRow->setSpacing(8);
    m_dailyOption = new QRadioButton(QStringLiteral("Every day at"), m_schedule);
    m_dailyOption->setObjectName(QStringLiteral("dailyOption"));
    m_dailyOption->setAccessibleName(QStringLiteral("Every day at"));
    m_timeButton = ui::outlinedButton(QString::fromStdString(m_initial.time), m_schedule);
    m_timeButton->setObjectName(QStringLiteral("timeButton"));
    dailyRow->addWidget(m_dailyOption);
    dailyRow->addWidget(m_timeButton);
    dailyRow->addStretch();
    schedule->addLayout(dailyRow);
    auto *options = new QButtonGroup(m_schedule);
    options->addButton(m_everyOption);
    options->addButton(m_dailyOption);
    schedule->addWidget(
        new ui::HelperText(QStringLiteral("Each sync only sends what changed in Tally since the last one."), m_schedule));
    column->addWidget(m_schedule);

    // Not chosen yet reads as on: the program turns it on at the first sign-in
    // (on Windows the installer asked already).
    m_openAtSignIn = new ui::ToggleSwitch(QStringLiteral("Open Veltrix when I sign in to this PC"), content);
    m_openAtSignIn->setObjectName(QStringLiteral("openAtSignInSwitch"));
    column->addWidget(m_openAtSignIn);
    column->addStretch();
    scroll->setWidget(content);
    // Scrolls only where the screen is too short for the whole form.
    scroll->setMinimumHeight(std::min(content->sizeHint().height() + 48, kMaxScrollHeight));

    m_saveError = new ui::ErrorText({}, this);
    m_saveError->setObjectName(QStringLiteral("saveError"));
    outer->addWidget(m_saveError);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = ui::textButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *saveButton = ui::filledButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    outer->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &TallySettingsDialog::save);
    // Each of these handlers copies the draft, changes one field and sets the whole value back, so
    // the other choices made so far are kept.
    connect(m_auto, &QAbstractButton::toggled, this, [this](bool on) {
        VeltrixSettings next = m_draft.value();
        next.autoSync = on;
        m_draft.set(next);
    });
    connect(m_everyOption, &QAbstractButton::toggled, this, [this](bool on) {
        // Switching options fires toggled on both buttons; only the one being checked writes the
        // draft, so one click makes one change.
        if (!on)
            return;
        VeltrixSettings next = m_draft.value();
        next.atTime = false;
        m_draft.set(next);
    });
    connect(m_dailyOption, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        VeltrixSettings next = m_draft.value();
        next.atTime = true;
        m_draft.set(next);
    });
    connect(m_timeButton, &QPushButton::clicked, this, &TallySettingsDialog::openTimePicker);
    connect(m_openAtSignIn, &QAbstractButton::toggled, this, [this](bool on) {
        VeltrixSettings next = m_draft.value();
        next.openAtSignIn = on;
        m_draft.set(next);
    });
    connect(&m_draft, &ui::ValueCubitBase::changed, this, &TallySettingsDialog::render);
    render();
    resize(kDialogWidth, sizeHint().height());
}

TallySettingsDialog::~TallySettingsDialog()
{
    // Runs before the members and the child widgets are destroyed, so the draft is closed while
    // everything render() touches still exists.
    m_draft.close();
}

void TallySettingsDialog::render()
{
    const VeltrixSettings &draft = m_draft.value();
    // Setting the widgets below would otherwise emit toggled and write to the draft from inside
    // its own redraw. It could also turn an unset openAtSignIn into a choice. The blockers lift
    // when the function returns.
    const QSignalBlocker blockAuto(m_auto);
    const QSignalBlocker blockEvery(m_everyOption);
    const QSignalBlocker blockDaily(m_dailyOption);
    const QSignalBlocker blockOpen(m_openAtSignIn);
    m_auto->setChecked(draft.autoSync);
    // An empty openAtSignIn is shown as on but stays empty in the draft until the user moves the
    // switch.
    m_openAtSignIn->setChecked(draft.openAtSignIn.value_or(true));
    // Hidden, not removed: what was typed in the interval stays for when it comes back.
    m_schedule->setVisible(draft.autoSync);
    // Qt does not let the checked button of an exclusive group be unchecked directly, so it is
    // whichever of these two calls passes true that moves the mark.
    m_everyOption->setChecked(!draft.atTime);
    m_dailyOption->setChecked(draft.atTime);
    // Only the input of the chosen option can be used. The interval's error is cleared as well
    // once a daily time is chosen or automatic sync is off, since the field does not apply then.
    m_interval->setEnabled(!draft.atTime);
    m_timeButton->setEnabled(draft.atTime);
    const QString time = QString::fromStdString(draft.time);
    m_timeButton->setText(time);
    m_timeButton->setAccessibleName(time);
    if (draft.atTime || !draft.autoSync)
        m_intervalError->setMessage({});
}

void TallySettingsDialog::save()
{
    const SettingsFormText form{m_host->text(), m_port->text(), m_interval->text()};
    const SettingsFormErrors errors = validateSettingsForm(form, m_draft.value());
    // An empty string clears the message left by an earlier attempt, so all three are set each
    // time, whether or not they failed.
    m_host->setError(errors.host.value_or(QString()));
    m_port->setError(errors.port.value_or(QString()));
    m_intervalError->setMessage(errors.interval.value_or(QString()));
    if (!errors.ok()) {
        // Focus goes to the first wrong field in reading order: with both port and interval wrong,
        // the port gets it.
        QWidget *first = errors.host ? m_host->lineEdit() : errors.port ? m_port->lineEdit() : m_interval;
        first->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_saveError->setMessage({});
    // The controller's settings are read again at this moment rather than taken from m_initial,
    // because they can have changed while the dialog was open. The task is not awaited, so save()
    // does not wait for the write to finish.
    storeThenClose(withCurrentOutsideEdits(settingsFromForm(form, m_draft.value()), m_cubit.state().settings));
}

// settings is taken by value so that it lives in the coroutine's frame across the wait. After the
// co_await only self may be used, as the dialog can be closed and deleted in the meantime.
QCoro::Task<> TallySettingsDialog::storeThenClose(VeltrixSettings settings)
{
    // Closes once the settings are stored; the home screen shows what follows
    // (the new connection state). A failed write (a full disk) keeps the dialog
    // open with what the user entered and says why.
    const QPointer<TallySettingsDialog> self(this);
    // Closing is left to saveSettings(), which receives this callback; nothing after the co_await
    // closes the dialog.
    std::function<void()> close = [self] {
        if (self)
            self->accept();
    };
    try {
        co_await m_cubit.saveSettings(std::move(settings), std::move(close));
    } catch (...) {
        // No caller awaits this task, so the exception ends here. If the user has already closed
        // the dialog, there is no place left to show the message.
        if (self && !self->isHidden())
            self->m_saveError->setMessage(QString::fromStdString(ApiException::fromCurrent().message()));
    }
}

void TallySettingsDialog::openTimePicker()
{
    auto *picker = new QDialog(this);
    picker->setObjectName(QStringLiteral("timePicker"));
    picker->setWindowTitle(QStringLiteral("Daily sync time"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(picker);
    auto *edit = new QTimeEdit(dailyTime(m_draft.value().time), picker);
    edit->setObjectName(QStringLiteral("timePickerEdit"));
    edit->setAccessibleName(QStringLiteral("Daily sync time"));
    // A fixed 24-hour form, whatever the system's clock format says.
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, picker);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, picker, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, picker, &QDialog::reject);
    // OK changes only the draft; the time is stored when the settings dialog itself is saved. edit
    // can still be read here because WA_DeleteOnClose deletes the picker later, from the event
    // loop, and not while accepted is being emitted.
    connect(picker, &QDialog::accepted, this, [this, edit] {
        VeltrixSettings next = m_draft.value();
        next.time = dailyTimeText(edit->time());
        m_draft.set(next);
    });
    // open() returns at once instead of waiting for an answer, so the result can only arrive
    // through the accepted connection above.
    picker->open();
    edit->setFocus();
}

} // namespace veltrix
