// Decoding and parsing of a large TallyPrime answer, against pugixml parsing
// the same document in place when it is already UTF-8. Bytes per second are
// counted on the UTF-16 answer in every case, so the rates compare directly.
// The peak of live heap memory is measured with a counting allocator.

#include "heap_meter.h"

#include "features/tally/gateway/tally_xml.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <string>

namespace {

// A voucher export as TallyPrime writes it: indented with CR LF, typed
// elements, entities, line-break references in narrations, the odd forbidden
// control reference and party names in Devanagari.
std::string voucherExport(std::size_t targetUtf16Bytes)
{
    std::string xml;
    // Nearly all of the text is ASCII, one byte here and two in UTF-16, so half the target is
    // about the final size. The extra 4096 bytes leave room for the voucher that crosses the limit
    // and for the closing tags, so the string should not have to grow at the end.
    xml.reserve(targetUtf16Bytes / 2 + 4096);
    xml += "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n"
           " <BODY>\r\n  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n";
    // Doubling the UTF-8 size is exact for ASCII but too high for Devanagari, where three bytes
    // become two rather than six. The UTF-16 size is therefore approximate: the last voucher and
    // the closing tags add to it, the Devanagari names take a little away.
    for (int n = 1; xml.size() * 2 < targetUtf16Bytes; ++n) {
        const std::string number = std::to_string(n);
        // Vouchers 50, 100, 150 and so on get the Devanagari name; the others cycle through
        // numeric suffixes 0 to 996. The ampersand is already escaped because the name is pasted
        // straight into markup. The space before "Traders" also ends the last hex escape.
        const std::string party = n % 50 == 0 ? "\xE0\xA4\xB6\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xAE\xE0\xA4\xBE Traders"
                                              : "Sharma &amp; Sons " + std::to_string(n % 997);
        // Stays at four digits before the point: n = 1 gives 1001.00, n = 8999 gives 9999.00 and n
        // = 9000 wraps to 1000.00.
        const std::string amount = std::to_string(1000 + n % 9000) + ".00";
        // The month is n % 12 + 1, zero-padded below 10: n = 8 gives 20240915, n = 9 gives
        // 20241015 and n = 12 gives 20240115. The &#4; reference goes into every 200th voucher,
        // which is also a Devanagari one since 200 is a multiple of 50. The two ledger entries
        // carry the same amount with opposite signs, so each voucher balances.
        xml += "    <VOUCHER REMOTEID=\"6b1c2a3e-91f4-4bb0-8d6e-2c1f0a9b7d54-" + number
               + "\" VCHKEY=\"6b1c2a3e-91f4-4bb0-8d6e-2c1f0a9b7d54-0000ab12:00000008\" VCHTYPE=\"Sales\" ACTION=\"Create\">\r\n"
                 "     <DATE TYPE=\"Date\">2024"
               + std::string(n % 12 < 9 ? "0" : "") + std::to_string(n % 12 + 1) + "15</DATE>\r\n"
               + "     <GUID TYPE=\"String\">6b1c2a3e-91f4-4bb0-8d6e-2c1f0a9b7d54-" + number + "</GUID>\r\n"
               + "     <NARRATION TYPE=\"String\">Being goods sold to " + party + "&#13;&#10;Bill " + number
               + (n % 200 == 0 ? "&#4;" : "") + "</NARRATION>\r\n"
               + "     <VOUCHERTYPENAME TYPE=\"String\">Sales</VOUCHERTYPENAME>\r\n"
                 "     <VOUCHERNUMBER TYPE=\"String\">"
               + number + "</VOUCHERNUMBER>\r\n" + "     <PARTYLEDGERNAME TYPE=\"String\">" + party + "</PARTYLEDGERNAME>\r\n"
               + "     <ISCANCELLED TYPE=\"Logical\">No</ISCANCELLED>\r\n"
                 "     <ALTERID TYPE=\"Number\"> "
               + number + "</ALTERID>\r\n" + "     <MASTERID TYPE=\"Number\"> " + number + "</MASTERID>\r\n"
               + "     <ALLLEDGERENTRIES.LIST>\r\n      <LEDGERNAME TYPE=\"String\">" + party + "</LEDGERNAME>\r\n"
               + "      <ISDEEMEDPOSITIVE TYPE=\"Logical\">Yes</ISDEEMEDPOSITIVE>\r\n"
                 "      <AMOUNT TYPE=\"Amount\">-"
               + amount + "</AMOUNT>\r\n" + "      <BILLALLOCATIONS.LIST>\r\n       <NAME TYPE=\"String\">INV/" + number
               + "</NAME>\r\n" + "       <BILLTYPE TYPE=\"String\">New Ref</BILLTYPE>\r\n       <AMOUNT TYPE=\"Amount\">-"
               + amount + "</AMOUNT>\r\n      </BILLALLOCATIONS.LIST>\r\n     </ALLLEDGERENTRIES.LIST>\r\n"
               + "     <ALLLEDGERENTRIES.LIST>\r\n      <LEDGERNAME TYPE=\"String\">Sales @ 18%</LEDGERNAME>\r\n"
               + "      <ISDEEMEDPOSITIVE TYPE=\"Logical\">No</ISDEEMEDPOSITIVE>\r\n      <AMOUNT TYPE=\"Amount\">"
               + amount + "</AMOUNT>\r\n     </ALLLEDGERENTRIES.LIST>\r\n"
               + "     <ALLINVENTORYENTRIES.LIST>\r\n      <STOCKITEMNAME TYPE=\"String\">Cotton Shirt &quot;M&quot;</STOCKITEMNAME>\r\n"
               + "      <RATE TYPE=\"Rate\">100.00/Nos</RATE>\r\n      <AMOUNT TYPE=\"Amount\">" + amount + "</AMOUNT>\r\n"
               + "      <ACTUALQTY TYPE=\"Quantity\"> 10 Nos</ACTUALQTY>\r\n      <BILLEDQTY TYPE=\"Quantity\"> 10 Nos</BILLEDQTY>\r\n"
               + "     </ALLINVENTORYENTRIES.LIST>\r\n    </VOUCHER>\r\n";
    }
    xml += "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";
    return xml;
}

// UTF-8 (known to be well formed) to UTF-16LE with a byte-order mark.
std::string toUtf16(const std::string &utf8)
{
    std::string out = "\xFF\xFE";
    // An upper bound: sequences of one, two or three bytes become two bytes and a four-byte
    // sequence stays at four, so with the mark's two bytes the buffer never has to grow.
    out.reserve(utf8.size() * 2 + 2);
    // The header has no increment because each branch advances i by the length of its own
    // sequence. Continuation bytes are read without a check, which is why the input must be well
    // formed.
    for (std::size_t i = 0; i < utf8.size();) {
        // Plain char may be signed, and then a lead byte such as 0xE0 would be negative and pass
        // the ASCII test. The continuation bytes need no cast, as masking with 0x3F drops the sign
        // bits.
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        if (b < 0x80) {
            cp = b;
            i += 1;
        } else if (b < 0xE0) {
            cp = ((b & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            i += 2;
        } else if (b < 0xF0) {
            // For example E0 A4 B6 gives 0x900 | 0x36 = U+0936, written below as 36 09.
            cp = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            i += 3;
        } else {
            cp = ((b & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F);
            i += 4;
        }
        // Low byte first, matching the FF FE mark at the start.
        const auto put = [&](char16_t unit) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        };
        // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600 after the
        // subtraction, which splits into D83D and DE00. The generated vouchers contain no such
        // character.
        if (cp >= 0x10000) {
            put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The same document in both encodings. The size of utf16 is the yardstick for the peak ratios,
// even where the utf8 text is what gets parsed.
struct Answer {
    std::string utf8;
    std::string utf16;
};

const Answer &answer()
{
    // Built on the first call and kept until the program exits, so references to it stay valid
    // across benchmarks. It is const and shared, so a benchmark that consumes its input has to
    // copy it first.
    static const Answer a = [] {
        Answer made;
        made.utf8 = voucherExport(std::size_t{100} << 20);
        made.utf16 = toUtf16(made.utf8);
        return made;
    }();
    return a;
}

std::size_t countElements(pugi::xml_node root)
{
    std::size_t count = 0;
    veltrix::tally_xml::detail::forEachNamed(root, "VOUCHER", [&](pugi::xml_node) { ++count; });
    return count;
}

// Reports the peak of live heap memory during one run of `work`, as a multiple
// of the answer, counting the answer itself (it is in memory while it is read).
template <typename Work>
void measurePeak(benchmark::State &state, std::size_t answerBytes, std::size_t inputBytesHeld, Work work)
{
    // The baseline is read before the work starts, so memory already live, including the input,
    // drops out of the difference; inputBytesHeld puts the input back. With a 100 MB answer held
    // and 150 MB more at the peak, the counter shows 2.5.
    const std::int64_t before = veltrix::bench::liveHeapBytes();
    veltrix::bench::resetHeapPeak();
    work();
    const auto extra = static_cast<std::size_t>(veltrix::bench::peakHeapBytes() - before);
    state.counters["peak_x_answer"] = static_cast<double>(inputBytesHeld + extra) / static_cast<double>(answerBytes);
    state.counters["answer_MB"] = static_cast<double>(answerBytes) / 1e6;
}

void BM_DecodeAndParse(benchmark::State &state)
{
    const std::string &raw = answer().utf16;
    std::size_t vouchers = 0;
    for (auto _ : state) {
        veltrix::TallyDocument document = veltrix::tally_xml::parseTally(veltrix::tally_xml::decodeTally(raw));
        benchmark::DoNotOptimize(document.root());
    }
    // Runs once after the timed loop, so neither the metering nor the voucher count affects the
    // reported time.
    measurePeak(state, raw.size(), raw.size(), [&] {
        veltrix::TallyDocument document = veltrix::tally_xml::parseTally(veltrix::tally_xml::decodeTally(raw));
        vouchers = countElements(document.document());
    });
    state.counters["vouchers"] = static_cast<double>(vouchers);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}

// As the client does it: the raw answer is freed once decoded.
void BM_DecodeFreeParseMemory(benchmark::State &state)
{
    const std::size_t answerBytes = answer().utf16.size();
    for (auto _ : state) {
        state.PauseTiming();
        // The work below overwrites raw, so each iteration needs its own copy, made while the
        // clock is stopped. The copy is live before the baseline is taken, hence answerBytes is
        // passed as the input held.
        std::string raw = answer().utf16;
        state.ResumeTiming();
        // Measured inside the loop here, so each iteration overwrites the counters and the last
        // one is reported.
        measurePeak(state, answerBytes, answerBytes, [&] {
            std::string text = veltrix::tally_xml::decodeTally(raw);
            raw = std::string();
            veltrix::TallyDocument document = veltrix::tally_xml::parseTally(std::move(text));
            benchmark::DoNotOptimize(document.root());
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answerBytes));
}

void BM_PugixmlInPlaceUtf8(benchmark::State &state)
{
    const Answer &a = answer();
    for (auto _ : state) {
        state.PauseTiming();
        // In-place parsing writes into the buffer and leaves the document pointing into it. Each
        // iteration therefore needs a fresh copy, declared before the document so that it outlives
        // it.
        std::string buffer = a.utf8;
        state.ResumeTiming();
        pugi::xml_document document;
        // parse_embed_pcdata stores an element's text in the element itself rather than in a
        // separate child node, which saves memory on a document with this many short text
        // elements.
        document.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default | pugi::parse_embed_pcdata,
                                     pugi::encoding_utf8);
        benchmark::DoNotOptimize(document.document_element());
    }
    std::string buffer = a.utf8;
    // The input held is the UTF-8 buffer but the divisor is the UTF-16 size, so the input alone
    // accounts for about 0.5 of the ratio.
    measurePeak(state, a.utf16.size(), buffer.size(), [&] {
        pugi::xml_document document;
        document.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default | pugi::parse_embed_pcdata,
                                     pugi::encoding_utf8);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.utf16.size()));
}

// For reference: pugixml converting the UTF-16 itself.
void BM_PugixmlConvertsUtf16(benchmark::State &state)
{
    const std::string &raw = answer().utf16;
    for (auto _ : state) {
        pugi::xml_document document;
        // Unlike the in-place call, load_buffer leaves its input untouched, so the shared answer
        // can be parsed repeatedly without a copy.
        document.load_buffer(raw.data(), raw.size(), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf16_le);
        benchmark::DoNotOptimize(document.document_element());
    }
    measurePeak(state, raw.size(), raw.size(), [&] {
        pugi::xml_document document;
        document.load_buffer(raw.data(), raw.size(), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf16_le);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}

// parseTally alone (scrub, report search, parse) on the answer already decoded.
void BM_ParseOnly(benchmark::State &state)
{
    const Answer &a = answer();
    for (auto _ : state) {
        state.PauseTiming();
        // parseTally takes the text by move, so a new copy is made outside the timing for each
        // iteration.
        std::string buffer = a.utf8;
        state.ResumeTiming();
        veltrix::TallyDocument document = veltrix::tally_xml::parseTally(std::move(buffer));
        benchmark::DoNotOptimize(document.root());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.utf16.size()));
}

void BM_DecodeOnly(benchmark::State &state)
{
    const std::string &raw = answer().utf16;
    for (auto _ : state) {
        std::string text = veltrix::tally_xml::decodeTally(raw);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}

void BM_DecodeUtf8Answer(benchmark::State &state)
{
    const std::string &raw = answer().utf8;
    for (auto _ : state) {
        std::string text = veltrix::tally_xml::decodeTally(raw);
        benchmark::DoNotOptimize(text.data());
    }
    // raw is the UTF-8 text here, so this rate counts UTF-8 bytes, about half as many as the
    // UTF-16 form of the same document.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}

} // namespace

BENCHMARK(BM_DecodeAndParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PugixmlInPlaceUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PugixmlConvertsUtf16)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// A fixed count replaces the minimum time, so the peak reported comes from the second iteration.
BENCHMARK(BM_DecodeFreeParseMemory)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DecodeUtf8Answer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    answer(); // built once, outside every measurement
    return veltrix::bench::runBenchmarks(argc, argv);
}
