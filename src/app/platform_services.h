#pragma once

// The platform services the program relies on, registered (and checked) once at
// start, each on its own: one that fails is reported on the debug console in one
// line and skipped, and start-up goes on.

#include <functional>
#include <string>
#include <vector>

namespace veltrix {

struct PlatformRegistration {
    std::string service; // named in the diagnostic
    std::function<void()> run; // throws when the service cannot be used
};

// Which services registered.
struct PlatformServices {
    bool credentialStore = false;
    bool applicationFolders = false;
    bool preferencesStore = false;
    bool urlOpener = false;
    bool filePicker = false;
};

// Runs each registration in order, guarded on its own; gives one flag per
// registration, true when it did not throw.
std::vector<bool> runRegistrations(const std::vector<PlatformRegistration> &registrations);

// This program's five, in order: the secure credential store, the
// application-folders service, the key-value preferences store, the URL opener
// and the file picker. `checkCredentialStore` is false when the run keeps its
// token in memory anyway (VELTRIX_TOKEN_STORE=memory).
PlatformServices registerPlatformServices(bool checkCredentialStore);

} // namespace veltrix
