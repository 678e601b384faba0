// veltrixctl: the connector's jobs from the command line, for support and
// scripts. `veltrixctl COMMAND [OPTIONS]`; see `veltrixctl --help`.

#include "command.h"

#include <veltrix_version.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <iostream>

namespace {

// Takes the stream because the same text is an answer on standard output when asked for, and part
// of an error on standard error when the command is missing or unknown.
void printOverview(std::ostream &out)
{
    out << "Usage: veltrixctl COMMAND [OPTIONS]\n\nCommands:\n";
    std::size_t width = 0;
    // The longest name sets the column. With a longest name of 13 characters, "probe" is followed
    // by 13 - 5 + 2 = 10 spaces, so the summaries line up two spaces after the longest.
    for (const veltrixctl::Command &command : veltrixctl::commands())
        width = std::max(width, std::string(command.name).size());
    for (const veltrixctl::Command &command : veltrixctl::commands())
        out << "  " << command.name << std::string(width - std::string(command.name).size() + 2, ' ') << command.summary
            << '\n';
    out << "\nGlobal options (before or after the command):\n"
           "  --tally HOST:PORT  where TallyPrime listens (default: the saved settings)\n"
           "  --api-url URL      the service's address (https; http only on this PC); alias --api\n"
           "\nRun 'veltrixctl COMMAND --help' for the options of a command, 'veltrixctl --version' for the version.\n";
}

// Looks at every argument after the command's name, so help is shown even when the rest of the
// command line is wrong.
bool wantsHelp(const std::vector<std::string> &args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string &a) { return a == "--help" || a == "-h"; });
}

// Commands do not throw; should one, the process still ends with a sentence
// rather than waiting for a coroutine that will never finish.
QCoro::Task<int> runGuarded(const veltrixctl::Command *command, veltrixctl::GlobalOptions globals,
                            std::vector<std::string> args)
{
    // The co_await has to stand inside the try block: a coroutine's exception is rethrown where
    // its result is awaited, so returning the task itself would let it pass by.
    try {
        co_return co_await command->run(std::move(globals), std::move(args));
    } catch (const std::exception &e) {
        std::cerr << "veltrixctl " << command->name << ": " << e.what() << '\n';
    }
    co_return veltrixctl::ExitCode::Failure;
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the arguments are read through Qt and before waitFor() runs an event loop.
    QCoreApplication app(argc, argv);
    // The program's name: its preferences folder and credential entries are shared.
    QCoreApplication::setApplicationName(QStringLiteral("Veltrix"));
    std::vector<std::string> args;
    // Skips the program's own name and turns each argument into UTF-8, the form the commands
    // convert back with fromStdString.
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        args.push_back(argument.toStdString());

    veltrixctl::GlobalOptions globals;
    try {
        // Comes before the command is looked for, since global options may stand in front of it;
        // args is left without them.
        globals = veltrixctl::takeGlobalOptions(args);
    } catch (const veltrixctl::UsageError &e) {
        std::cerr << "veltrixctl: " << e.what() << "\nTry 'veltrixctl --help'.\n";
        return veltrixctl::ExitCode::Usage;
    }

    if (args.empty()) {
        printOverview(std::cerr);
        return veltrixctl::ExitCode::Usage;
    }
    // Copied, not referenced, because the next line erases that element.
    const std::string name = args.front();
    args.erase(args.begin());
    if (name == "--help" || name == "-h" || name == "help") {
        printOverview(std::cout);
        return veltrixctl::ExitCode::Success;
    }
    if (name == "--version") {
        std::cout << "veltrixctl " << veltrix::kVersion << '\n';
        return veltrixctl::ExitCode::Success;
    }
    const auto &all = veltrixctl::commands();
    const auto command = std::find_if(all.begin(), all.end(), [&](const auto &c) { return name == c.name; });
    if (command == all.end()) {
        std::cerr << "veltrixctl: unknown command '" << name << "'\n\n";
        printOverview(std::cerr);
        return veltrixctl::ExitCode::Usage;
    }
    // Checked before the command runs, so no command has to handle --help itself.
    if (wantsHelp(args)) {
        std::cout << command->usage;
        return veltrixctl::ExitCode::Success;
    }
    // Runs the event loop until the task is finished, which lets main stay an ordinary function.
    // The pointer refers into the list from commands(), which has to remain in place until then.
    const int code = QCoro::waitFor(runGuarded(&*command, std::move(globals), std::move(args)));
    std::cout.flush();
    return code;
}
