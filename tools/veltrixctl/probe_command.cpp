/*
 * Asks TallyPrime for its release and its open companies and prints them as a table or as JSON.
 * Arguments are checked before the address is looked up, so a wrong command line causes no
 * traffic. The client is asked in a fixed order, running, release, companies, and printing starts
 * only when all answers are in. A failure therefore leaves standard output empty.
 */
#include "probe_command.h"

#include "arguments.h"
#include "command.h"
#include "command_frame.h"
#include "connector_setup.h"
#include "tally_json.h"
#include "text_table.h"

#include "features/tally/gateway/tally_client.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace veltrixctl {

const char *const kProbeUsage = "Usage: veltrixctl probe [--tally HOST:PORT] [--json]\n"
                                "\n"
                                "Asks TallyPrime whether it is running, which release it is and which\n"
                                "companies are open in it: name, GUID, beginning of books, data folder and\n"
                                "the alteration counters of masters (ALTMSTID) and vouchers (ALTVCHID).\n"
                                "\n"
                                "Options:\n"
                                "  --tally HOST:PORT  where TallyPrime listens (default: the saved settings,\n"
                                "                     else localhost:9000)\n"
                                "  --json             print the result as JSON\n"
                                "  -h, --help         show this help\n"
                                "\n"
                                "Exit status: 0 when TallyPrime answered, 1 when it did not (the reason is\n"
                                "printed on standard error), 2 for a wrong command line.\n";

namespace {

struct Options {
    bool json = false;
};

// Throws UsageError for anything left over after --json; runProbe turns that into the usage exit
// code.
Options readOptions(std::vector<std::string> args)
{
    Arguments arguments(std::move(args));
    Options options;
    options.json = arguments.flag({"--json"});
    arguments.expectNoMore();
    return options;
}

void printJson(const std::string &baseUrl, const std::optional<std::string> &release,
               const std::vector<veltrix::TallyCompanyInfo> &companies)
{
    Json result;
    result["tally"] = baseUrl;
    // Constant because this is reached only after TallyPrime has answered. When it has not, a
    // script sees the exit code and no JSON.
    result["running"] = true;
    // The key is present even for an unknown release, with null as its value, so readers need not
    // test for it.
    result["release"] = release ? Json(*release) : Json(nullptr);
    result["companies"] = toJsonArray(companies);
    std::cout << dumpJson(result) << '\n';
}

void printTable(const std::string &baseUrl, const std::optional<std::string> &release,
                const std::vector<veltrix::TallyCompanyInfo> &companies)
{
    std::cout << "TallyPrime is running on " << baseUrl << '\n'
              << "Release: " << (release ? printable(*release) : "unknown") << '\n';
    // No open company is a valid answer, not a failure: the exit code stays 0 and no empty table
    // is drawn.
    if (companies.empty()) {
        std::cout << "No company is open in TallyPrime.\n";
        return;
    }
    std::cout << "Open companies: " << companies.size() << "\n\n";
    TextTable table({"NAME", "GUID", "BOOKS FROM", "DATA FOLDER", "ALTMSTID", "ALTVCHID"});
    // Columns count from zero, so 4 and 5 are the two counters, ALTMSTID and ALTVCHID. Adding a
    // column before them means changing these numbers.
    table.alignRight(4);
    table.alignRight(5);
    for (const veltrix::TallyCompanyInfo &company : companies) {
        // The cells must follow the order of the headings. A dash marks a missing date or folder,
        // so the row keeps its six cells.
        table.addRow({company.name, company.guid, company.booksFrom.value_or("-"), company.dataPath.value_or("-"),
                      std::to_string(company.altMstId), std::to_string(company.altVchId)});
    }
    table.print(std::cout);
}

} // namespace

QCoro::Task<int> runProbe(GlobalOptions globals, std::vector<std::string> args)
{
    // Declared outside the try block because the choice of format is needed after the arguments
    // have been read.
    Options options;
    try {
        options = readOptions(std::move(args));
    } catch (const UsageError &e) {
        co_return usageError("probe", e.what());
    }

    const TallyAddress address = co_await tallyAddress(globals);
    veltrix::TallyClient client(address.host, address.port);
    try {
        // Not answering is an expected result here, reported with the client's own explanation;
        // errors during the later requests arrive as TallyException below.
        if (!co_await client.isRunning()) {
            std::cerr << client.notAnsweringMessage() << '\n';
            co_return ExitCode::Failure;
        }
        const std::optional<std::string> release = co_await client.version();
        const std::vector<veltrix::TallyCompanyInfo> companies = co_await client.companies();
        if (options.json)
            printJson(client.baseUrl(), release, companies);
        else
            printTable(client.baseUrl(), release, companies);
    } catch (const veltrix::TallyException &e) {
        std::cerr << e.message() << '\n';
        co_return ExitCode::Failure;
    }
    co_return ExitCode::Success;
}

} // namespace veltrixctl
