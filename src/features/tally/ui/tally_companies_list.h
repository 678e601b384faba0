#pragma once

#include "features/tally/sync/veltrix_state.h"
#include "features/tally/ui/company_rows.h"

#include <QDateTime>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace veltrix {

class TallyRepository;
class VeltrixCubit;
class WaitingLine;

namespace ui {
class ElidedLabel;
class ErrorText;
class ListRow;
class LoadingView;
class RowsCard;
} // namespace ui

class CompanyRowWidget;

// What every row needs besides its own company: the controller for its
// actions and menu, the service for its waiting vouchers, the web app's address.
struct CompanyRowContext {
    VeltrixCubit &cubit;
    TallyRepository &repository;
    QUrl webAppUrl;
};

// The "Tally companies" card: one row per company open in Tally or linked on
// the service, with its sync status, a running sync's progress, the balance
// check, the vouchers waiting to go into Tally and a menu of actions.
// Redraws from every published state; rows are keyed by company GUID and
// updated in place, so search, page, focus and open menus survive a redraw.
class TallyCompaniesList : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    TallyCompaniesList(VeltrixCubit &cubit, TallyRepository &repository, QUrl webAppUrl, Clock clock = {},
                       QWidget *parent = nullptr);

    void render(const VeltrixState &state);
    ui::RowsCard *card() const { return m_card; }
    // The row widget of a company on the current page, if it is on view.
    CompanyRowWidget *rowFor(const std::string &guid) const;
    // When the ages in the status lines are next re-read (for tests).
    const QTimer &ageTimer() const { return m_ageTimer; }

private:
    void refreshAges();
    void reloadWaiting(const std::string &companyId);
    void scheduleAgeRefresh();

    VeltrixCubit &m_cubit;
    CompanyRowContext m_rowContext;
    Clock m_clock;
    VeltrixState m_state;
    bool m_rendered = false;
    ui::ErrorText *m_error;
    ui::LoadingView *m_loading;
    ui::RowsCard *m_card;
    QTimer m_ageTimer;
};

// One company's row. Changes only the parts whose text or state changed.
class CompanyRowWidget : public QWidget {
    Q_OBJECT

public:
    explicit CompanyRowWidget(const CompanyRowContext &context, QWidget *parent = nullptr);

    // Shows `row` as it stands in `state` at `now`.
    void render(const CompanyRow &row, const VeltrixState &state, const QDateTime &now);
    const CompanyRow &row() const { return m_row; }
    // Opens the row's menu, built from the state of the moment.
    void openMenu();
    // Reads the waiting vouchers under the company again.
    void reloadWaiting();
    // What a menu entry does; public so keyboard users and tests reach it the same way.
    void runAction(CompanyAction action);
    // How many times the row's visible parts were changed (for tests and benchmarks).
    int redraws() const { return m_redraws; }

private:
    void renderStatus(const CompanyStatus &status);
    void renderProgress(const ProgressLineText &progress);

    const CompanyRowContext &m_context;
    CompanyRow m_row;
    bool m_hasRow = false;
    std::optional<CompanyStatus> m_status;
    std::optional<ProgressLineText> m_progress;
    QString m_waitingIdentity;
    int m_redraws = 0;

    ui::ListRow *m_listRow;
    QLabel *m_letter;
    ui::ElidedLabel *m_dataPath;
    QWidget *m_progressLine;
    QProgressBar *m_bar;
    QLabel *m_percent;
    ui::ElidedLabel *m_message;
    QWidget *m_statusLines;
    QLabel *m_syncText;
    QWidget *m_badges;
    QLabel *m_mirrorLine;
    QLabel *m_errorLine;
    QLabel *m_outboxErrorLine;
    WaitingLine *m_waiting = nullptr;
    QPushButton *m_webButton;
    QToolButton *m_moreButton;
};

} // namespace veltrix
