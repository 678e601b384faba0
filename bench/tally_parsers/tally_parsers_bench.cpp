// The whole read of a large voucher or ledger export (decoding the UTF-16
// answer, parsing it, building the records) against pugixml's bare parse of the
// same text in UTF-8, side by side in one run, with the read's peak heap.

#include "tally_export_generator.h"

#include "features/tally/tally_master_parsers.h"
#include "features/tally/tally_voucher_parsers.h"
#include "features/tally/tally_xml.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

namespace {

// ---- Heap accounting: every operator new and every pugixml page ----

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void track(std::int64_t delta)
{
    const std::int64_t now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void *trackedAlloc(std::size_t n)
{
    void *p = std::malloc(n ? n : 1);
    if (p)
        track(static_cast<std::int64_t>(malloc_usable_size(p)));
    return p;
}

void trackedFree(void *p)
{
    if (!p)
        return;
    track(-static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}

void resetPeak() { g_peak.store(g_live.load()); }

} // namespace

void *operator new(std::size_t n)
{
    if (void *p = trackedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return trackedAlloc(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return trackedAlloc(n); }
void operator delete(void *p) noexcept { trackedFree(p); }
void operator delete[](void *p) noexcept { trackedFree(p); }
void operator delete(void *p, std::size_t) noexcept { trackedFree(p); }
void operator delete[](void *p, std::size_t) noexcept { trackedFree(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { trackedFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { trackedFree(p); }

namespace {

using namespace veltrix;
using namespace veltrix::tally_xml;

constexpr int kVouchers = 100000;
constexpr int kLedgers = 50000;

struct Answer {
    std::string utf8;
    std::string utf16; // as TallyPrime sends it
};

const Answer &vouchersAnswer()
{
    static const Answer answer = [] {
        Answer a{bench::voucherExport(kVouchers), {}};
        a.utf16 = bench::toUtf16le(a.utf8);
        return a;
    }();
    return answer;
}

const Answer &ledgersAnswer()
{
    static const Answer answer = [] {
        Answer a{bench::ledgerExport(kLedgers), {}};
        a.utf16 = bench::toUtf16le(a.utf8);
        return a;
    }();
    return answer;
}

void bareParse(benchmark::State &state, const Answer &answer)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string buffer = answer.utf8;
        auto document = std::make_unique<pugi::xml_document>();
        state.ResumeTiming();
        const pugi::xml_parse_result result =
            document->load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default, pugi::encoding_utf8);
        benchmark::DoNotOptimize(result);
        if (!result)
            state.SkipWithError("pugixml could not parse the answer");
        state.PauseTiming();
        document.reset();
        buffer = std::string();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.utf16.size()));
    state.counters["utf8_MB"] = static_cast<double>(answer.utf8.size()) / 1e6;
}

// Decoding, parsing and reading, the way a sync reads an export: the answer's
// bytes are let go once decoded.
template <typename Read>
void wholeRead(benchmark::State &state, const Answer &answer, Read read)
{
    double peakKept = 0;
    double peakFreed = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t baseline = g_live.load();
        std::string bytes = answer.utf16;
        resetPeak();
        state.ResumeTiming();

        std::string text = decodeTally(bytes);
        const std::int64_t decodePeak = g_peak.load() - baseline;
        const std::int64_t byteCount = static_cast<std::int64_t>(bytes.size());
        bytes = std::string();
        resetPeak();
        TallyDocument document = parseTally(std::move(text));
        auto result = read(document);
        const std::int64_t readPeak = g_peak.load() - baseline;

        state.PauseTiming();
        records = result.size();
        const double size = static_cast<double>(answer.utf16.size());
        peakFreed = std::max(peakFreed, static_cast<double>(std::max(decodePeak, readPeak)) / size);
        peakKept = std::max(peakKept, static_cast<double>(std::max(decodePeak, readPeak + byteCount)) / size);
        { auto drop = std::move(result); }
        { TallyDocument drop = std::move(document); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.utf16.size()));
    state.counters["records"] = static_cast<double>(records);
    state.counters["utf16_MB"] = static_cast<double>(answer.utf16.size()) / 1e6;
    state.counters["peak_x_answer"] = peakFreed;
    state.counters["peak_x_answer_bytes_kept"] = peakKept;
}

void BM_PugixmlBareParse_Vouchers(benchmark::State &state) { bareParse(state, vouchersAnswer()); }

void BM_ReadVouchers(benchmark::State &state)
{
    const ParentMap voucherTypes = {{"GST Sales", "Sales"}, {"Sales", "Sales"}};
    wholeRead(state, vouchersAnswer(), [&](const TallyDocument &document) {
        return parseVouchers(document, voucherTypes);
    });
}

void BM_PugixmlBareParse_Ledgers(benchmark::State &state) { bareParse(state, ledgersAnswer()); }

void BM_ReadLedgers(benchmark::State &state)
{
    const ParentMap groups = {{"North Debtors", "Sundry Debtors"}, {"South Debtors", "Sundry Debtors"},
                              {"Sundry Debtors", "Current Assets"}, {"Current Assets", "Primary"},
                              {"Local Suppliers", "Sundry Creditors"}, {"Sundry Creditors", "Current Liabilities"},
                              {"Current Liabilities", "Primary"}};
    wholeRead(state, ledgersAnswer(), [&](const TallyDocument &document) { return parseLedgers(document, groups); });
}

BENCHMARK(BM_PugixmlBareParse_Vouchers)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ReadVouchers)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PugixmlBareParse_Ledgers)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ReadLedgers)->Unit(benchmark::kMillisecond)->MinTime(3);

// Prints, after the table, each read's speed as a share of the bare parse's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string name = run.benchmark_name();
                m_times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char *kind : {"Vouchers", "Ledgers"}) {
            const auto bare = m_times.find(std::string("BM_PugixmlBareParse_") + kind);
            const auto read = m_times.find(std::string("BM_Read") + kind);
            if (bare != m_times.end() && read != m_times.end())
                std::printf("%s: whole read at %.2f of the bare parse's speed (at least 0.33 wanted)\n", kind,
                            bare->second / read->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    pugi::set_memory_management_functions(trackedAlloc, trackedFree);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
