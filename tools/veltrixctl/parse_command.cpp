/*
 * Feeds a saved TallyPrime answer to the connector's own parsers and prints the outcome as JSON,
 * without contacting TallyPrime. A table maps each KIND to a function and to whether it needs a
 * second answer for parent names. The command checks the arguments against that table before it
 * opens a file, then reads the bytes, calls the function and prints. Reading and parsing errors
 * are thrown and become a sentence on standard error.
 */
#include "parse_command.h"

#include "command.h"
#include "command_frame.h"
#include "tally_json.h"

#include "features/tally/gateway/tally_exception.h"
#include "features/tally/gateway/tally_import.h"
#include "features/tally/gateway/tally_master_parsers.h"
#include "features/tally/gateway/tally_voucher_parsers.h"
#include "features/tally/gateway/tally_xml.h"

#include <QFile>

#include <functional>
#include <iostream>
#include <map>

namespace veltrixctl {

const char *const kParseUsage = "Usage: veltrixctl parse KIND FILE [--parents FILE]\n"
                                "\n"
                                "Decodes and parses a saved TallyPrime answer (the bytes exactly as TallyPrime\n"
                                "sent them) with the connector's own parsers and prints the result as JSON.\n"
                                "\n"
                                "KIND is one of:\n"
                                "  companies       the open companies (the companies probe)\n"
                                "  version         the release probe: a text, or null\n"
                                "  groups          group name to parent name\n"
                                "  voucher-types   voucher type name to parent name\n"
                                "  ledgers         needs --parents: the saved groups answer\n"
                                "  stock-items\n"
                                "  stock-value     the closing stock value: a number\n"
                                "  voucher-stubs\n"
                                "  vouchers        needs --parents: the saved voucher types answer\n"
                                "  import-result   the answer to an import\n"
                                "\n"
                                "Options:\n"
                                "  --parents FILE  the saved answer that ledgers and vouchers need\n"
                                "  -h, --help      show this help\n"
                                "\n"
                                "Exit status: 0 when the answer was read, 1 when it is not XML, holds an\n"
                                "error from TallyPrime or cannot be read (the reason is printed on standard\n"
                                "error), 2 for a wrong command line.\n";

namespace {

using veltrix::TallyDocument;
namespace tx = veltrix::tally_xml;

// One row of the KIND table. A new kind needs a row in kinds() and a line in the usage text, which
// is written by hand.
struct Kind {
    // Checked in both directions by runParse: --parents is demanded when true and refused when
    // false.
    bool needsParents;
    // Reads the answer (and the parents' answer) and gives the JSON to print.
    std::function<Json(const std::string &answer, const std::string &parents)> read;
};

// The two steps shared by the kinds that work on XML: raw bytes are decoded to text first, then
// parsed into a document.
TallyDocument document(const std::string &bytes)
{
    return tx::parseTally(tx::decodeTally(bytes));
}

// Built on the first call and kept until the program ends, so a pointer to an entry stays valid.
// The readers ignore their second argument unless their row says true.
const std::map<std::string, Kind> &kinds()
{
    static const std::map<std::string, Kind> all{
        {"companies",
         {false, [](const std::string &a, const std::string &) { return toJsonArray(tx::parseCompanies(document(a))); }}},
        {"version",
         {false,
          [](const std::string &a, const std::string &) {
        // An answer without a release is not an error; it prints as null, so a script can tell it
        // from a text.
        const auto version = tx::parseVersion(document(a));
        return version ? Json(*version) : Json(nullptr);
          }}},
        {"groups",
         {false, [](const std::string &a, const std::string &) { return toJson(tx::parseParents(document(a), "GROUP")); }}},
        {"voucher-types",
         {false,
          [](const std::string &a, const std::string &) { return toJson(tx::parseParents(document(a), "VOUCHERTYPE")); }}},
        {"ledgers",
         {true,
          [](const std::string &a, const std::string &p) {
        // The groups come first because the ledger parser takes the map from group name to parent
        // name as input. The parents file must therefore be a groups answer.
        const tx::ParentMap groups = tx::parseParents(document(p), "GROUP");
        return toJsonArray(tx::parseLedgers(document(a), groups));
          }}},
        {"stock-items",
         {false, [](const std::string &a, const std::string &) { return toJsonArray(tx::parseStockItems(document(a))); }}},
        {"stock-value",
         {false, [](const std::string &a, const std::string &) { return Json(tx::parseStockValue(document(a))); }}},
        {"voucher-stubs",
         {false,
          [](const std::string &a, const std::string &) { return toJsonArray(tx::parseVoucherStubs(document(a))); }}},
        {"vouchers",
         {true,
          [](const std::string &a, const std::string &p) {
        // The same arrangement as for ledgers, but the parents file is read for VOUCHERTYPE
        // entries instead of GROUP.
        const tx::ParentMap types = tx::parseParents(document(p), "VOUCHERTYPE");
        return toJsonArray(tx::parseVouchers(document(a), types));
          }}},
        // An import answer is read as text, as the delivery reads it.
        {"import-result",
         {false,
          [](const std::string &a, const std::string &) { return toJson(tx::parseImportResult(tx::decodeTally(a))); }}},
        };
    return all;
}

// The file's bytes, or a sentence saying why not.
std::string readFile(const std::string &path)
{
    // Opened without text mode, so line ends are not translated and the decoder gets the bytes as
    // they were saved.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read " + path + ": " + file.errorString().toStdString() + ".");
    // The conversion goes by length, so zero bytes, as UTF-16 text contains them, do not cut the
    // answer short.
    return file.readAll().toStdString();
}

} // namespace

// The global options go unused, as nothing here contacts TallyPrime or the service. The function
// awaits nothing and is a coroutine only to have the same form as the other commands.
QCoro::Task<int> runParse(GlobalOptions, std::vector<std::string> args)
{
    const Kind *kind = nullptr;
    std::string path;
    std::optional<std::string> parentsPath;
    try {
        Arguments arguments(std::move(args));
        parentsPath = arguments.value("--parents");
        const auto kindName = arguments.positional();
        const auto file = arguments.positional();
        arguments.expectNoMore();
        if (!kindName || !file)
            throw UsageError("parse needs KIND and FILE");
        const auto found = kinds().find(*kindName);
        if (found == kinds().end())
            throw UsageError("unknown KIND \"" + *kindName + "\"");
        // Points into the static table, so it is still good after the try block has ended.
        kind = &found->second;
        path = *file;
        // "ledgers" without --parents stops here, and "groups" with it stops at the next check
        // instead of silently ignoring the file. Both are wrong command lines, not read failures.
        if (kind->needsParents && !parentsPath)
            throw UsageError(*kindName + " needs --parents FILE");
        if (!kind->needsParents && parentsPath)
            throw UsageError(*kindName + " takes no --parents");
    } catch (const UsageError &e) {
        co_return usageError("parse", e.what());
    }

    try {
        const std::string answer = readFile(path);
        // The empty text is passed only for kinds whose reader ignores it; the checks above
        // guarantee that.
        const std::string parents = parentsPath ? readFile(*parentsPath) : std::string();
        // The JSON text is complete before anything is printed, so a parse error leaves standard
        // output empty.
        std::cout << dumpJson(kind->read(answer, parents)) << '\n';
    } catch (const veltrix::TallyException &e) {
        std::cerr << e.message() << '\n';
        co_return ExitCode::Failure;
    } catch (const std::runtime_error &e) {
        std::cerr << e.what() << '\n';
        co_return ExitCode::Failure;
    }
    co_return ExitCode::Success;
}

} // namespace veltrixctl
