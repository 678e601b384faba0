#pragma once

#include "features/tally/sync/veltrix_state.h"
#include "features/tally/ui/setup_guide_steps.h"

#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace veltrix {

class VeltrixCubit;

namespace ui {
class InlineSpinner;
class StatusBadge;
} // namespace ui

class GuideStepWidget;

// Says why a sync the user asked for did not run (another program holds the
// PC's lock), in an error snack bar over `context`, or through `say` when given.
using SayRefusal = std::function<void(std::exception_ptr)>;
void runSayingRefusal(QCoro::Task<> sync, QWidget *context, const char *what, SayRefusal say = {});

// "Sync now" from the guide or the tray: syncs every company at once, or,
// while paused, asks first whether to resume (no sync when the user declines).
void syncNowOrAskToResume(VeltrixCubit &cubit, QWidget *context, SayRefusal say = {});

// The six-step setup guide. Keeps no state of its own: every published state
// redraws each step's circle, badge and buttons. "Check connection" and
// "Sync now" call the controller; "Connection settings" opens the dialog.
class TallySetupGuide : public QWidget {
    Q_OBJECT

public:
    TallySetupGuide(VeltrixCubit &cubit, QString email, QUrl webAppUrl, QWidget *parent = nullptr);

    void render(const VeltrixState &state);
    void openSettings();
    // "Sync now": syncs every company, or, while paused, first asks to resume.
    void syncNow();
    void togglePaused();
    const SetupGuideView &view() const { return m_view; }
    GuideStepWidget *step(int number) const { return m_steps[static_cast<std::size_t>(number - 1)]; }

private:
    VeltrixCubit &m_cubit;
    QString m_email;
    QUrl m_webAppUrl;
    std::optional<SetupGuideView> m_shown;
    SetupGuideView m_view;
    QWidget *m_elsewhere;
    std::array<GuideStepWidget *, 6> m_steps{};
    QPushButton *m_check;
    QPushButton *m_syncNow;
    ui::InlineSpinner *m_spinner;
    QLabel *m_syncLabel;
    QWidget *m_pausedNotice;
    QPushButton *m_pause;
};

// One step: the numbered circle and the line down to the next step on the
// left; the title, its badge and the step's help lines and buttons on the right.
class GuideStepWidget : public QWidget {
    Q_OBJECT

public:
    GuideStepWidget(int number, const QString &title, QWidget *parent = nullptr);

    void render(const GuideStep &step);
    void addBody(QWidget *widget);
    const GuideStep &step() const { return m_step; }
    ui::StatusBadge *badge() const { return m_badge; }

private:
    GuideStep m_step;
    QWidget *m_circle;
    QWidget *m_line;
    QWidget *m_content;
    QLabel *m_title;
    ui::StatusBadge *m_badge;
};

} // namespace veltrix
