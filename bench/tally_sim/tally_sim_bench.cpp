// The stand-in TallyPrime's own cost, so that benchmarks of the connector can
// be sure they measure the connector: generating books, answering a month of
// 100,000 vouchers (written afresh, and from kept fragments), and the same
// answer read over loopback.

#include "tally_sim/tally_sim_server.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace veltrix::tally_sim;

namespace {

const std::string kMonthOfVouchers =
    "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>KivVouchers</ID>"
    "</HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
    "<SVCURRENTCOMPANY>Sharma Traders Pvt Ltd</SVCURRENTCOMPANY><SVFROMDATE TYPE=\"Date\">20220401</SVFROMDATE>"
    "<SVTODATE TYPE=\"Date\">20220430</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
    "<COLLECTION NAME=\"KivVouchers\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE><FETCH>GUID, ALTERID, DATE, VOUCHERTYPENAME, "
    "VOUCHERNUMBER, PARTYLEDGERNAME, REFERENCE, NARRATION, ISCANCELLED, ISOPTIONAL, ALLLEDGERENTRIES, LEDGERENTRIES, "
    "ALLINVENTORYENTRIES, INVENTORYENTRIES</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";

// One company whose vouchers all fall in April 2022.
TallySimServer &monthOf(int vouchers)
{
    static std::unique_ptr<TallySimServer> sim;
    static int made = 0;
    if (!sim || made != vouchers) {
        TallySimOptions options;
        options.books.companies = 1;
        options.books.vouchers = vouchers;
        options.books.months = 1;
        sim.reset();
        sim = std::make_unique<TallySimServer>(options);
        sim->start();
        made = vouchers;
    }
    return *sim;
}

std::size_t bodySize(const HttpReply &reply)
{
    std::size_t n = reply.body.size() + reply.tail.size();
    for (const auto &part : reply.parts)
        n += part->size();
    return n;
}

void BM_GenerateCompany(benchmark::State &state)
{
    for (auto _ : state) {
        CompanyPlan plan;
        plan.vouchers = static_cast<int>(state.range(0));
        auto company = generateCompany(plan);
        benchmark::DoNotOptimize(company->liveVoucherCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GenerateCompany)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The port's own work for a month already answered once: gathering fragments.
void BM_ServeMonthKept(benchmark::State &state)
{
    TallySimServer &sim = monthOf(static_cast<int>(state.range(0)));
    const HttpRequest request{"POST", "/", kMonthOfVouchers};
    sim.serve(request);
    std::size_t bytes = 0;
    for (auto _ : state) {
        HttpReply reply = sim.serve(request);
        bytes = bodySize(reply);
        benchmark::DoNotOptimize(reply.parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ServeMonthKept)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same month when nothing is kept: every voucher written and encoded.
void BM_ServeMonthFresh(benchmark::State &state)
{
    TallySimServer &sim = monthOf(static_cast<int>(state.range(0)));
    const HttpRequest request{"POST", "/", kMonthOfVouchers};
    std::size_t bytes = 0;
    for (auto _ : state) {
        sim.clearVoucherCache();
        HttpReply reply = sim.serve(request);
        bytes = bodySize(reply);
        benchmark::DoNotOptimize(reply.parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ServeMonthFresh)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reads one answer over a raw loopback connection into a reused buffer and
// throws it away: the cost left is the stand-in's and the kernel's.
std::size_t exchange(std::uint16_t port, const std::string &body, std::vector<char> &buffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size())
                                + "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return total;
}

// End to end over loopback, the month already answered once.
void BM_LoopbackMonth(benchmark::State &state)
{
    TallySimServer &sim = monthOf(static_cast<int>(state.range(0)));
    std::vector<char> buffer(4 << 20);
    std::size_t bytes = exchange(sim.port(), kMonthOfVouchers, buffer);
    for (auto _ : state)
        bytes = exchange(sim.port(), kMonthOfVouchers, buffer);
    if (bytes < 1000)
        state.SkipWithError("no answer");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LoopbackMonth)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
