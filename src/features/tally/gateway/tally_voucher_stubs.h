#pragma once

// The voucher stubs of a whole company (identity, alteration id and date of
// every voucher), kept compactly, and read from TallyPrime's answer as it
// arrives: a big company's stub list is held, its answer never is.

#include "data/models/tally.h"
#include "features/tally/gateway/tally_xml.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix {

// TallyVoucherStub records in about 20 bytes each besides the GUID's text
// (a vector of records costs over 100 bytes a stub, in three allocations).
class TallyVoucherStubList {
public:
    void add(std::string_view guid, std::int64_t alterId, const std::optional<std::string> &date);
    void reserve(std::size_t stubs, std::size_t guidBytes);

    std::size_t size() const { return m_alterIds.size(); }
    bool empty() const { return m_alterIds.empty(); }
    std::string_view guid(std::size_t i) const;
    std::int64_t alterId(std::size_t i) const { return m_alterIds[i]; }
    // YYYY-MM-DD, or null for a date that was not YYYYMMDD.
    std::optional<std::string> date(std::size_t i) const;
    // The date as the number YYYYMMDD, or 0 for null: cheap to count by.
    std::int32_t day(std::size_t i) const { return m_dates[i] == 0 ? 0 : m_dates[i] - 1; }
    TallyVoucherStub at(std::size_t i) const;

    std::vector<TallyVoucherStub> records() const;
    static TallyVoucherStubList of(const std::vector<TallyVoucherStub> &stubs);

    friend bool operator==(const TallyVoucherStubList &, const TallyVoucherStubList &) = default;

private:
    std::string m_guids; // every GUID, end to end
    std::vector<std::uint64_t> m_guidEnds; // where each GUID ends in m_guids
    std::vector<std::int64_t> m_alterIds;
    std::vector<std::int32_t> m_dates; // the eight digits as a number plus 1; 0 for null
};

namespace tally_xml {

// Reads the stubs of a voucherStubsRequest answer from its raw bytes, piece by
// piece, holding only the stubs and the piece of text not yet read. It gives
// exactly what parseVoucherStubs(parseTally(decodeTally(answer))) gives, or
// nothing: it reads plain, well-formed answers as TallyPrime writes them, and
// leaves everything else (an error report, a RESPONSE answer, a voucher inside a
// voucher, markup or references it does not read, malformed text) to the tree,
// by answering nullopt: the caller then reads the answer the ordinary way.
class VoucherStubReader {
public:
    VoucherStubReader() { m_decoder.streamText(); }
    // The answer's size when known: the list is given room for as many stubs
    // as an answer of that size can hold.
    void expect(std::size_t answerBytes);
    void feed(std::string_view piece);
    std::optional<TallyVoucherStubList> finish();
    // True once the answer was found to need the tree; what follows is dropped.
    bool gaveUp() const { return m_gaveUp; }
    // How many bytes of kept text the reader has looked through so far: a
    // measure of its work, which stays a small multiple of the answer's size
    // however the answer is cut into pieces.
    std::uint64_t bytesExamined() const { return m_examined; }

private:
    void scrub(bool final);
    void parse(bool final);
    std::size_t textReadableUpTo() const;
    bool validUtf8(bool final);
    void giveUp();

    // Parsing steps; each returns false when it needs more text.
    bool markup(bool final);
    bool startTag(std::size_t at);
    void text(std::string_view content);
    void closeVoucher();

    TallyDecoder m_decoder;
    std::string m_text; // scrubbed text not yet parsed
    std::size_t m_parsed = 0; // m_text before this is parsed (dropped now and then)
    std::size_t m_utf8Checked = 0;
    std::size_t m_markupWait = 0; // held bytes cut-off markup needs before it is tried again
    std::uint64_t m_examined = 0;
    bool m_gaveUp = false;

    std::vector<std::string> m_open; // names of the open elements
    bool m_seenRoot = false;
    bool m_rootClosed = false;
    // The open VOUCHER, the field of it being read, and its fields' texts.
    std::size_t m_voucherDepth = 0; // 0: none open
    int m_field = -1; // GUID, ALTERID or DATE being read, or -1
    bool m_fieldSeen[3] = {false, false, false};
    std::string m_fieldText[3];

    TallyVoucherStubList m_stubs;
};

} // namespace tally_xml
} // namespace veltrix
