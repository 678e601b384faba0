#pragma once

// Small text and number helpers of the stand-in TallyPrime: calendar dates,
// amounts in paise, quantities in thousandths, XML escaping the way TallyPrime
// writes it, and the encodings of its answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::tally_sim {

using Date = std::int32_t; // YYYYMMDD, so that dates sort as numbers
using Paise = std::int64_t; // hundredths of a rupee
using Milli = std::int64_t; // thousandths of a unit

// Days since 1970-01-01 and back (proleptic Gregorian calendar).
int daysFromDate(Date date);
Date dateFromDays(int days);
bool isValidDate(Date date);
Date makeDate(int year, int month, int day);
int yearOf(Date date);
int monthOf(Date date);
int dayOf(Date date);
// Last day of the month of `date`.
Date monthEnd(Date date);
// First day (1 April) of the Indian financial year holding `date`.
Date financialYearStart(Date date);

// Accepts YYYYMMDD, YYYY-MM-DD and TallyPrime's long form 5-Apr-2024 (also
// 05-April-2024); nullopt for anything else or a date that does not exist.
std::optional<Date> parseDate(std::string_view text);
std::string isoDate(Date date); // 2024-04-05
std::string longDate(Date date); // 5-Apr-2024

// "-1180.00"; `grouped` writes Indian digit grouping (1,18,000.00) as
// TallyPrime shows amounts in messages.
std::string formatAmount(Paise amount, bool grouped = false);
void appendAmount(std::string &out, Paise amount);
// Reads TallyPrime amount texts: optional sign, digits with commas, optional
// fraction (rounded half away from zero to paise), optional Dr/Cr (Dr is a
// debit, which TallyPrime writes negative). nullopt when there is no number.
std::optional<Paise> parseAmount(std::string_view text);

// "5", "2.5", "0.125"
void appendQuantity(std::string &out, Milli quantity);
std::string formatQuantity(Milli quantity);
struct QuantityText {
    Milli quantity = 0;
    std::string unit;
};
// " 5 Nos" -> 5000 and Nos; nullopt when there is no number.
std::optional<QuantityText> parseQuantity(std::string_view text);
// "500.00/Nos" -> 50000 (paise per unit) and Nos.
struct RateText {
    Paise rate = 0;
    std::string unit;
};
std::optional<RateText> parseRate(std::string_view text);

std::string_view trim(std::string_view s);
std::string lower(std::string_view s);
std::string upper(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);
bool containsNoCase(std::string_view haystack, std::string_view needle);

// XML text as TallyPrime writes it: & < > " ' as entities, carriage returns,
// line feeds and other control characters as decimal references (&#13;&#10;,
// &#4;), everything else unchanged.
void appendEscaped(std::string &out, std::string_view text);
std::string escaped(std::string_view text);

enum class AnswerEncoding {
    Utf16LeBom, // FF FE, then UTF-16LE
    Utf16Le, // UTF-16LE without a byte-order mark
    Utf8,
};
std::optional<AnswerEncoding> encodingFromName(std::string_view name);
std::string_view encodingName(AnswerEncoding encoding);
std::string_view charsetOf(AnswerEncoding encoding);

// UTF-8 text to the answer's bytes, in one pass. Malformed UTF-8 becomes U+FFFD.
std::string encodeAnswer(std::string_view utf8, AnswerEncoding encoding);
// The same into `out`, which holds at least encodedSizeBound() bytes; returns
// how many it wrote.
std::size_t encodedSizeBound(std::string_view utf8, AnswerEncoding encoding);
std::size_t encodeAnswerInto(std::string_view utf8, AnswerEncoding encoding, char *out);
// Request bytes to UTF-8: UTF-16LE with or without a byte-order mark, else
// UTF-8 (a UTF-8 byte-order mark is dropped).
std::string decodeRequest(std::string_view bytes);

} // namespace veltrix::tally_sim
