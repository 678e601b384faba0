#pragma once

#include "features/tally/ui/status_badge_text.h"

#include <QString>

#include <array>
#include <optional>

namespace veltrix {

struct VeltrixSettings;
struct VeltrixState;

enum class StepState { done, current, todo };

// One step of the six-step setup guide as it stands for one state.
struct GuideStep {
    int number = 0;
    QString title;
    StepState state = StepState::todo;
    std::optional<QString> status; // the badge beside the title
    bool attention = false; // the step needs the user: the badge turns danger

    bool isLast() const { return number == 6; }
    // danger when the step needs attention, success when done, neutral otherwise.
    ui::BadgeTone tone() const;

    bool operator==(const GuideStep &) const = default;
};

// Everything the guide draws that depends on the connector's state.
struct SetupGuideView {
    std::array<GuideStep, 6> steps;
    std::optional<int> currentStep; // none once every step is done
    bool elsewhere = false; // another connector on this PC holds the sync lock
    bool canCheckConnection = false;
    bool canSyncNow = false;
    bool syncing = false; // "Sync now" shows a spinner and "Syncing…"
    bool paused = false; // the "Paused" notice shows, and the pause button offers to resume

    bool operator==(const SetupGuideView &) const = default;
};

SetupGuideView setupGuideView(const VeltrixState &state, const QString &email);

// The numbered circle as a screen reader says it: "Step 3, current".
QString stepCircleName(int number, StepState state);

// "Check connection": not while a check or a sync runs.
bool canCheckConnection(const VeltrixState &state);
// "Sync now": not while syncing, and only with Tally answering and a company open.
// While paused it stays enabled (unless a sync is finishing): it offers to resume.
bool canSyncNow(const VeltrixState &state);
// The pause button's and the tray's menu entry: "Pause syncing" or "Resume syncing".
QString pauseActionText(bool paused);
// The notice the guide shows while paused, under its "Paused" badge.
QString pausedHelp();
// The question "Sync now" asks while paused.
QString resumeQuestion();
// Step 5's badge: the schedule, then " while the connector is open".
QString scheduleStatus(const VeltrixSettings &settings);

} // namespace veltrix
