// The whole read of a large voucher or ledger export (decoding the UTF-16
// answer, parsing it, building the records) against pugixml's bare parse of the
// same text in UTF-8, side by side in one run, with the read's peak heap.
//
// Counters: vs_bare (vs_bare_cpu) is the read's speed as a share of the bare
// parse's by wall-clock (thread CPU) time; peak_x_answer the peak heap of the
// read over the size of the UTF-16 answer; *_ms the phases.

#include "cpu_clock.h"
#include "heap_meter.h"
#include "tally_export_generator.h"

#include "features/tally/gateway/tally_master_parsers.h"
#include "features/tally/gateway/tally_voucher_parsers.h"
#include "features/tally/gateway/tally_voucher_stubs.h"
#include "features/tally/gateway/tally_xml.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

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

// Wall-clock and CPU time of this thread, read together.
struct Clock {
    std::chrono::steady_clock::time_point wall;
    double cpu;

    static Clock now() { return {std::chrono::steady_clock::now(), bench::threadCpuSeconds()}; }
};

struct Span {
    double wall = 0;
    double cpu = 0;

    void add(const Clock &from, const Clock &to)
    {
        wall += std::chrono::duration<double>(to.wall - from.wall).count();
        cpu += to.cpu - from.cpu;
    }
};

// pugixml's bare parse of the answer's UTF-8 text, in place, as fast as it goes.
double bareParse(const Answer &answer, Span &span)
{
    std::string buffer = answer.utf8;
    auto document = std::make_unique<pugi::xml_document>();
    const Clock start = Clock::now();
    const pugi::xml_parse_result result = document->load_buffer_inplace(buffer.data(), buffer.size(),
                                                                        pugi::parse_default, pugi::encoding_utf8);
    const Clock end = Clock::now();
    benchmark::DoNotOptimize(result);
    span.add(start, end);
    return std::chrono::duration<double>(end.wall - start.wall).count();
}

enum class Decode {
    OneGo, // parseTallyAnswer: the answer's bytes become the text, decoded and scrubbed together
    FromView, // decodeTally into a new buffer, the bytes let go, then parseTally
    AsReceived, // TallyDecoder fed in network-sized pieces, then finishDocument, as TallyClient reads
};

// What TallyClient hands the decoder at a time, at most.
constexpr std::size_t kPieceBytes = 256 * 1024;

// Decoding, parsing and reading, the way a sync reads an export, side by side
// with pugixml's bare parse of the same text in UTF-8: each iteration runs both,
// so a machine that gets busier or quieter during the run affects both alike.
// The peak counts everything alive from the answer's bytes to the records.
template <typename Read>
void sideBySide(benchmark::State &state, const Answer &answer, Decode decode, Read read)
{
    Span bare;
    Span whole;
    Span decoding;
    Span parsing;
    Span reading;
    double peak = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        bareParse(answer, bare);

        const std::int64_t baseline = bench::liveHeapBytes();
        std::string bytes = answer.utf16;
        bench::resetHeapPeak();
        const Clock start = Clock::now();
        std::optional<TallyDocument> document;
        Clock decoded = start;
        if (decode == Decode::OneGo) {
            document.emplace(parseTallyAnswer(std::move(bytes)));
        } else if (decode == Decode::AsReceived) {
            TallyDecoder decoder;
            decoder.expect(bytes.size());
            for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes)
                decoder.feed(std::string_view(bytes).substr(at, kPieceBytes));
            bytes = std::string();
            decoded = Clock::now();
            document.emplace(decoder.finishDocument());
        } else {
            std::string text = decodeTally(std::string_view(bytes));
            bytes = std::string();
            decoded = Clock::now();
            document.emplace(parseTally(std::move(text)));
        }
        const Clock parsed = Clock::now();
        auto result = read(*document);
        const Clock end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end.wall - start.wall).count());

        whole.add(start, end);
        decoding.add(start, decoded);
        parsing.add(decoded, parsed);
        reading.add(parsed, end);
        records = result.size();
        peak = std::max(peak, static_cast<double>(bench::peakHeapBytes() - baseline)
                                  / static_cast<double>(answer.utf16.size()));
    }
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.utf16.size()));
    state.counters["records"] = static_cast<double>(records);
    state.counters["answer_MB"] = static_cast<double>(answer.utf16.size()) / 1e6;
    state.counters["peak_x_answer"] = peak;
    state.counters["bare_ms"] = bare.wall * 1000 / n;
    // One go decodes while it parses: its decoding counts as parsing.
    state.counters["decode_ms"] = decoding.wall * 1000 / n;
    state.counters["parse_ms"] = parsing.wall * 1000 / n;
    state.counters["read_ms"] = reading.wall * 1000 / n;
    // The read's speed as a share of the bare parse's (one third or more wanted).
    state.counters["vs_bare"] = bare.wall / whole.wall;
    state.counters["vs_bare_cpu"] = bare.cpu / whole.cpu;
}

const ParentMap &voucherTypes()
{
    static const ParentMap types = {{"GST Sales", "Sales"}, {"Sales", "Sales"}};
    return types;
}

const ParentMap &groups()
{
    static const ParentMap map = {{"North Debtors", "Sundry Debtors"},     {"South Debtors", "Sundry Debtors"},
                                  {"Sundry Debtors", "Current Assets"},    {"Current Assets", "Primary"},
                                  {"Local Suppliers", "Sundry Creditors"}, {"Sundry Creditors", "Current Liabilities"},
                                  {"Current Liabilities", "Primary"}};
    return map;
}

std::vector<TallyVoucher> readVouchers(const TallyDocument &document)
{
    return parseVouchers(document, voucherTypes());
}

std::vector<TallyLedger> readLedgers(const TallyDocument &document)
{
    return parseLedgers(document, groups());
}

void BM_Vouchers(benchmark::State &state)
{
    sideBySide(state, vouchersAnswer(), Decode::OneGo, readVouchers);
}
void BM_Vouchers_DecodeFromView(benchmark::State &state)
{
    sideBySide(state, vouchersAnswer(), Decode::FromView, readVouchers);
}
void BM_Ledgers(benchmark::State &state)
{
    sideBySide(state, ledgersAnswer(), Decode::OneGo, readLedgers);
}
void BM_Ledgers_DecodeFromView(benchmark::State &state)
{
    sideBySide(state, ledgersAnswer(), Decode::FromView, readLedgers);
}

void BM_Vouchers_AsReceived(benchmark::State &state)
{
    sideBySide(state, vouchersAnswer(), Decode::AsReceived, readVouchers);
}
void BM_Ledgers_AsReceived(benchmark::State &state)
{
    sideBySide(state, ledgersAnswer(), Decode::AsReceived, readLedgers);
}

// The streaming stub reader over a stub answer holding one long run of text
// (arg: megabytes of it), in the 512 KiB pieces the client hands it. Linear
// reading keeps MB/s flat as the run grows; searching the whole kept text
// again with every piece made 16/32/64/128 MB take 1.8/5.7/21/87 s.
void BM_VoucherStubs_LongText(benchmark::State &state)
{
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    const std::string answer = bench::toUtf16le(
        "<ENVELOPE><BODY><DATA><COLLECTION><VOUCHER><GUID>g-1</GUID><ALTERID>1</ALTERID><DATE>20240401</DATE>"
        "</VOUCHER><X>"
        + std::string(megabytes << 20, 'x') + "</X></COLLECTION></DATA></BODY></ENVELOPE>");
    constexpr std::size_t kPiece = 512 * 1024;
    std::uint64_t examined = 0;
    for (auto _ : state) {
        VoucherStubReader reader;
        reader.expect(answer.size());
        for (std::size_t at = 0; at < answer.size(); at += kPiece)
            reader.feed(std::string_view(answer).substr(at, kPiece));
        const auto stubs = reader.finish();
        if (!stubs || stubs->size() != 1)
            state.SkipWithError("the stub was not read");
        examined = reader.bytesExamined();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
    state.counters["answer_MB"] = static_cast<double>(answer.size()) / 1e6;
    state.counters["examined_x_answer"] = static_cast<double>(examined) / static_cast<double>(answer.size());
}

BENCHMARK(BM_VoucherStubs_LongText)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->MinTime(1);

BENCHMARK(BM_Vouchers)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_Vouchers_DecodeFromView)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_Ledgers)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_Ledgers_DecodeFromView)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_Vouchers_AsReceived)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_Ledgers_AsReceived)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);

} // namespace

int main(int argc, char **argv)
{
    return veltrix::bench::runBenchmarks(argc, argv);
}
