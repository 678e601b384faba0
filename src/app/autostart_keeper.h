#pragma once

#include "core/autostart_entry.h"

#include <QObject>

#include <optional>

class QWidget;

namespace veltrix {

class AuthBloc;
class VeltrixCubit;

// Keeps this user's autostart entry as "Open Veltrix when I sign in to this
// PC" says, while a user who may connect Tally is signed in (for anyone else
// the program has nothing to do at sign-in, and the entry is left alone).
// At the first such sign-in with no choice stored, the platform's default is
// stored as the choice (AutostartEntry::defaultOn). Each run writes the entry
// again once, so that it names the program that runs now; a failure is shown
// in the window when it is on screen and logged.
class AutostartKeeper : public QObject {
    Q_OBJECT

public:
    AutostartKeeper(AuthBloc &auth, VeltrixCubit &cubit, AutostartEntry entry, QWidget *window);

private:
    void apply();

    AuthBloc &m_auth;
    VeltrixCubit &m_cubit;
    AutostartEntry m_entry;
    QWidget *m_window;
    std::optional<bool> m_applied; // what this run last made of the entry
};

} // namespace veltrix
