#pragma once

// The application's entry, callable from the program's own main and from an
// engine that loads this code as a library. The QApplication must exist.

#include <QStringList>

class QWidget;

namespace veltrix {

class PrefsStore;

// What the user must hear once about the preferences found at start: a data
// folder that cannot be written, a damaged file kept aside.
QStringList startNotices(const PrefsStore &prefs);

// Registers the platform services, opens the preferences, builds the token
// store, API client and repositories, and builds the root view at 1100 × 820
// with the loading page while the stored session is restored. The caller shows
// it: the engine does so only once it has drawn, inside its own window. `argv` holds the
// command line as UTF-8, the program's name first. Gives the root window, which
// owns everything the run made (deleting it ends the run's objects), or null
// after printing a wrong switch on standard error.
QWidget *veltrixMain(int argc, const char *const *argv);

} // namespace veltrix
