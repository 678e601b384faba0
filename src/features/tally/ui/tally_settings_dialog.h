#pragma once

#include "features/tally/sync/veltrix_settings.h"
#include "shared/value_cubit.h"

#include <QCoroTask>

#include <QDialog>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace veltrix {

class VeltrixCubit;

namespace ui {
class ErrorText;
class TextField;
class ToggleSwitch;
} // namespace ui

// Where TallyPrime listens, when the connector syncs by itself and whether it
// opens when the user signs in to the PC. Edits a draft of the controller's
// settings; "Save" checks the fields, hands the result to the controller and
// closes once it is stored (a failed write keeps the dialog open and says why).
// "Cancel", Escape or closing the window saves nothing. The excluded companies
// are carried over unchanged.
class TallySettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TallySettingsDialog(VeltrixCubit &cubit, QWidget *parent = nullptr);
    ~TallySettingsDialog() override;

    const VeltrixSettings &draft() const { return m_draft.value(); }

    // "Save": validates, and when every field is fine saves and closes.
    void save();
    // The daily time's button: a 24-hour picker at the draft's time.
    void openTimePicker();

private:
    void render();
    QCoro::Task<> storeThenClose(VeltrixSettings settings);

    VeltrixCubit &m_cubit;
    const VeltrixSettings m_initial;
    ui::ValueCubit<VeltrixSettings> m_draft;
    ui::TextField *m_host;
    ui::TextField *m_port;
    ui::ToggleSwitch *m_auto;
    QWidget *m_schedule;
    QRadioButton *m_everyOption;
    QRadioButton *m_dailyOption;
    QLineEdit *m_interval;
    ui::ErrorText *m_intervalError;
    QPushButton *m_timeButton;
    ui::ErrorText *m_saveError;
    ui::ToggleSwitch *m_openAtSignIn;
};

} // namespace veltrix
