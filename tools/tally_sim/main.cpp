// tally-sim: a stand-in TallyPrime on loopback, for tests, benchmarks and demos.

#include "tally_sim/tally_sim_server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

using namespace veltrix::tally_sim;

namespace {

// Shared between the signal handler, which sets it, and the wait loop at the end of main, which
// polls it.
std::atomic<bool> g_stop{false};

// Does nothing but set the flag, because a signal handler may not lock, print or join threads. The
// real shutdown happens in main.
void onSignal(int)
{
    g_stop = true;
}

// The defaults named here are plain text. The two ports are set at the top of main and the others
// come from TallySimOptions, so a changed default must be changed here too.
constexpr const char *kHelp = R"(Usage: tally-sim [options]

A stand-in TallyPrime: answers TallyPrime's XML-over-HTTP interface (running
probe, release probe, collection exports, voucher imports) from generated books
held in memory, and offers a JSON control port for tests (companies, vouchers,
masters, request counts, faults). See tools/tally_sim/README.md.

Options:
  --port N           TallyPrime's port (default 9000; 0 picks a free port)
  --host ADDRESS     IPv4 address to listen on (default 127.0.0.1)
  --control-port N   JSON control port on 127.0.0.1 (default 9001; 0 picks one)
  --no-control       no control port
  --seed N           seed of the generated books (default 7); the same seed
                     gives the same books on every run
  --companies N      companies to generate, all open (default 2)
  --vouchers N       vouchers per company (default 2000)
  --months N         months the vouchers spread over (default 36)
  --books-from DATE  beginning of the books, YYYY-MM-DD (default 2022-04-01)
  --gst-heads MODE   GST rate rows of stock items: classic (CGST, SGST/UTGST,
                     IGST), duty-head (Central Tax, State Tax, Integrated Tax)
                     or mixed (default classic)
  --encoding ENC     answers in utf16-bom (default, as TallyPrime), utf16
                     (UTF-16LE without byte-order mark) or utf8
  --release TEXT     what the release probe answers (default 7.0)
  --quiet            print nothing but errors
  --help             this text
)";

// Ends the process with status 2, which keeps bad arguments apart from a failed start, status 1.
// As it never returns, callers may use a parsed value right after their check without an else
// branch.
[[noreturn]] void usage(const std::string &problem)
{
    std::cerr << "tally-sim: " << problem << "\nTry tally-sim --help.\n";
    std::exit(2);
}

// The whole text must be a decimal number within lo and hi: "90x" stops at the x and is refused,
// and 70000 is refused as a port. The bounds also keep the callers' casts to narrower types from
// cutting a value short.
long number(const char *flag, const char *text, long lo, long hi)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // A number too big for long comes back from strtol as the largest or smallest long, which lies
    // outside the ranges used in main, so the range check catches it as well.
    if (!end || *end != '\0' || value < lo || value > hi)
        usage(std::string(flag) + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    TallySimOptions options;
    options.port = 9000;
    options.controlPort = 9001;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves the loop's own index on, so the option's value is not read again as an option. It
        // takes the next argument whatever it looks like, and must be called just once per option.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        // Takes effect when it is reached, so a bad option earlier on the line is reported instead
        // of the help.
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (arg == "--port") {
            options.port = static_cast<std::uint16_t>(number("--port", value(), 0, 65535));
        } else if (arg == "--host") {
            options.host = value();
        } else if (arg == "--control-port") {
            options.controlPort = static_cast<std::uint16_t>(number("--control-port", value(), 0, 65535));
        } else if (arg == "--no-control") {
            options.control = false;
        } else if (arg == "--seed") {
            const char *text = value();
            char *end = nullptr;
            // Parsed here rather than by number() because a seed has no range to keep to.
            options.books.seed = std::strtoull(text, &end, 10);
            if (!end || *end != '\0')
                usage("--seed needs a number");
        } else if (arg == "--companies") {
            options.books.companies = static_cast<int>(number("--companies", value(), 0, 1000));
        } else if (arg == "--vouchers") {
            options.books.vouchers = static_cast<int>(number("--vouchers", value(), 0, 10'000'000));
        } else if (arg == "--months") {
            options.books.months = static_cast<int>(number("--months", value(), 1, 600));
        } else if (arg == "--books-from") {
            auto date = parseDate(value());
            if (!date)
                usage("--books-from needs a date YYYY-MM-DD");
            options.books.booksFrom = *date;
        } else if (arg == "--gst-heads") {
            const std::string mode = value();
            if (mode == "classic")
                options.books.heads = GstHeadsMode::Classic;
            else if (mode == "duty-head")
                options.books.heads = GstHeadsMode::DutyHead;
            else if (mode == "mixed")
                options.books.heads = GstHeadsMode::Mixed;
            else
                usage("--gst-heads is classic, duty-head or mixed");
        } else if (arg == "--encoding") {
            auto encoding = encodingFromName(value());
            if (!encoding)
                usage("--encoding is utf16-bom, utf16 or utf8");
            options.encoding = *encoding;
        } else if (arg == "--release") {
            options.release = value();
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            usage("unknown option " + arg);
        }
    }

    // The clock is read on both sides of the constructor, so the time printed later covers
    // building the server and its books but not opening the ports.
    const auto started = std::chrono::steady_clock::now();
    TallySimServer server(options);
    const auto generated = std::chrono::steady_clock::now();
    try {
        // Must come before the ports are printed, since with port 0 the real one is known only
        // after listening.
        server.start();
    } catch (const std::exception &e) {
        std::cerr << "tally-sim: " << e.what() << "\n";
        return 1;
    }
    if (!quiet) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(generated - started).count();
        // Asks the server for its port rather than the options, which may still hold 0.
        std::cout << "tally-sim: TallyPrime stand-in on http://" << options.host << ":" << server.port();
        if (options.control)
            std::cout << ", control on http://127.0.0.1:" << server.controlPort();
        std::cout << "\n";
        // The books are reached through the server's read callback, as it is already running and
        // may be answering requests by now.
        server.read([&](const Books &books) {
            for (const auto &c : books.companies)
                std::cout << "  " << c->name << "  (" << c->guid << ", " << c->liveVoucherCount()
                          << " vouchers, books from " << isoDate(c->booksFrom) << ")\n";
        });
        std::cout << "  generated in " << ms << " ms; Ctrl+C stops" << std::endl;
    }

    // Installed once the server is up; until then Ctrl+C ends the process in the default way.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Polls because the handler cannot wake a condition variable; a signal is noticed after about
    // 100 ms at most.
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    return 0;
}
