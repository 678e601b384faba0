#pragma once

#include "arguments.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace veltrixctl {

extern const char *const kLoginUsage;
extern const char *const kLogoutUsage;
extern const char *const kWhoamiUsage;

// The session, kept as the program keeps it: the token in the credential store,
// the user under "last-user" in the preferences.
QCoro::Task<int> runLogin(GlobalOptions globals, std::vector<std::string> args);
QCoro::Task<int> runLogout(GlobalOptions globals, std::vector<std::string> args);
QCoro::Task<int> runWhoami(GlobalOptions globals, std::vector<std::string> args);

} // namespace veltrixctl
