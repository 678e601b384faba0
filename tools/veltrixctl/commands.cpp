/*
 * Holds the one table that ties each command's name to its summary, help text and function. A new
 * command needs a row here to be listed.
 */
#include "command.h"

#include "auth_commands.h"
#include "diagnostics_command.h"
#include "export_command.h"
#include "parse_command.h"
#include "probe_command.h"
#include "sync_commands.h"

namespace veltrixctl {

const std::vector<Command> &commands()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Fields are filled by position: name, summary, usage, run; the row order is the help's
    // order.
    static const std::vector<Command> all{
        {"probe", "Ask TallyPrime whether it is running, its release and the open companies", kProbeUsage, runProbe},
        {"parse", "Parse a saved TallyPrime answer and print the result as JSON", kParseUsage, runParse},
        {"export", "Read what a first sync of a company would upload, into JSON files", kExportUsage, runExport},
        {"login", "Sign in to the billing service", kLoginUsage, runLogin},
        {"logout", "Sign out", kLogoutUsage, runLogout},
        {"whoami", "Show the signed-in account", kWhoamiUsage, runWhoami},
        {"sync", "Sync the open companies with the service", kSyncUsage, runSync},
        {"deliver", "Write the service's waiting vouchers into TallyPrime", kDeliverUsage, runDeliver},
        {"diagnostics", "Print the diagnostics report (no token, password or e-mail)", kDiagnosticsUsage, runDiagnostics},
    };
    return all;
}

} // namespace veltrixctl
