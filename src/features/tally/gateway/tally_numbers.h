#pragma once

// How the parsers read TallyPrime's numbers. Every amount the program holds is
// debit positive, while TallyPrime writes debits as negative numbers (or with a
// "Dr"/"Cr" suffix). The readers are hand-made scanners: they never throw,
// never allocate for the common short forms, and are linear in the text.

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::tally_xml {

// A signed quantity and its unit, as in "-2.5 kg".
struct Quantity {
    double value = 0;
    std::string unit;

    bool operator==(const Quantity &) const = default;
};

// An amount at the start of the text: "1,234.50 Dr" is 1234.5, "1,234.50 Cr"
// -1234.5; without a suffix a leading minus marks a debit ("-1234.50" is
// 1234.5, "1234.50" is -1234.5). Anything else, including a leading currency
// sign, reads 0.
double debitPositive(std::string_view text);

// The first number anywhere in the text, without its sign: "-1,200.50" is
// 1200.5, "500.00/Nos" 500, "Rs. 12" 12; 0 when there is none.
double magnitude(std::string_view text);

// A quantity at the start of the text: "10 Nos" is (10, "Nos"), "1,000 pcs = 10
// box" (1000, "pcs"), "12" (12, ""); (0, "") when the text does not start with
// a number.
Quantity quantity(std::string_view text);

// A credit period in days from a BILLCREDITPERIOD element: its untrimmed inner
// text, else its P attribute, of the form "30", "30 Days" or "1 day". No element,
// or neither form, gives null.
std::optional<std::int64_t> creditDays(pugi::xml_node element);

namespace detail {

// The quantity reader without copying the unit: the view points into `text`.
struct QuantityView {
    double value = 0;
    std::string_view unit;
};
QuantityView quantityView(std::string_view text);

// creditDays on one candidate text; null when it is not of the form above (or
// its number does not fit 64 bits).
std::optional<std::int64_t> creditDaysFromText(std::string_view text);

// magnitude(text), negated when qty is below 0.
double valueFor(std::string_view text, double qty);

// A whole decimal number with an optional sign (the text is already trimmed);
// 0 when it is anything else.
std::int64_t integerOrZero(std::string_view text);

// A finite decimal number such as "18", "-2.5", ".5" or "1e2"; null for
// anything else ("18%", "inf", "").
std::optional<double> decimalOrNull(std::string_view text);

// x rounded to 2 decimals, halves away from zero; 0 for a non-finite x.
double round2(double x);

// Length of the whitespace character that starts at s[i] (as regular
// expressions' \s sees it: ASCII blanks, no-break and typographic spaces, line
// and paragraph separators, U+FEFF), or 0.
std::size_t patternSpaceAt(std::string_view s, std::size_t i);

} // namespace detail
} // namespace veltrix::tally_xml
