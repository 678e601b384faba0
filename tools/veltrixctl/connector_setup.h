#pragma once

// The program's composition (app/composition) as the command line uses it: the
// same stores, clients and repositories, with wrong switches reported as usage
// errors. The environment switches are described in launch_options.h.

#include "arguments.h"

#include "app/composition/composition.h"

#include <QCoroTask>
#include <QUrl>

#include <memory>

namespace veltrixctl {

using veltrix::Backend;
using veltrix::openBackend;
using veltrix::openPrefs;
using veltrix::savedSettings;

// --tally when given, else the saved host and port.
TallyAddress tallyAddress(const GlobalOptions &globals, const veltrix::VeltrixSettings &settings);
// The same, reading the saved settings only when --tally is not given.
QCoro::Task<TallyAddress> tallyAddress(GlobalOptions globals);

// --api-url (or --api), else VELTRIX_API_URL, else the build's address; checked
// as the program checks it. A refused address is a UsageError.
QUrl apiBaseUrl(const GlobalOptions &globals);

// Where sign-in keeps the token: the platform's credential store, or the
// in-memory one chosen by VELTRIX_TOKEN_STORE=memory. Other values: UsageError.
std::unique_ptr<veltrix::TokenStore> credentialStore();

// The token the service's calls carry: VELTRIX_TOKEN when set, else the
// credential store's.
std::unique_ptr<veltrix::TokenStore> tokenSource();

} // namespace veltrixctl
