/*
 * Reads the amounts, quantities, values and credit periods that TallyPrime writes as text. The
 * lenient readers share two steps: numberEnd finds where a number with commas stops, and
 * readNumber turns that stretch into a double. Around them, each reader decides what a sign, a Dr
 * or Cr suffix or a unit means. integerOrZero and decimalOrNull are strict instead and take a text
 * only when all of it is a number. Text that can't be read gives 0, an empty unit or no value, not
 * an exception.
 */
#include "features/tally/gateway/tally_numbers.h"

#include "features/tally/gateway/tally_xml.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace veltrix::tally_xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Steps by the byte length of each space, since some take two or three bytes in UTF-8. Returns `i`
// itself when no space is there.
std::size_t skipSpaces(std::string_view s, std::size_t i)
{
    while (i < s.size()) {
        const std::size_t len = detail::patternSpaceAt(s, i);
        if (len == 0)
            break;
        i += len;
    }
    return i;
}

// Matches digits and commas, an optional dot and at least one digit, starting
// at s[pos]. Returns the end of the match, or npos. Like a backtracking regular
// expression: the dot and its digits join when a digit follows the dot;
// otherwise the match ends at the last digit of the digit-and-comma run.
std::size_t numberEnd(std::string_view s, std::size_t pos)
{
    // "1,234.50 Dr" matches up to the space, "12," and "12." both end after the 2, and ".5"
    // matches whole. Commas without a digit give npos.
    const std::size_t n = s.size();
    std::size_t i = pos;
    std::size_t lastDigitEnd = npos;
    while (i < n && (isDigit(s[i]) || s[i] == ',')) {
        if (s[i] != ',')
            lastDigitEnd = i + 1;
        ++i;
    }
    if (i + 1 < n && s[i] == '.' && isDigit(s[i + 1])) {
        i += 2;
        while (i < n && isDigit(s[i]))
            ++i;
        return i;
    }
    return lastDigitEnd;
}

// Each of these powers is held exactly by a double, and 1e22 is the last one that is. The index is
// the number of digits after the dot.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads a matched number (digits, commas, at most one dot) with the commas
// left out. Too large (or too small) to hold reads 0.
double readNumber(std::string_view token)
{
    // Exact fast path: up to 15 significant digits form an integer that a double
    // holds exactly, and dividing by an exact power of ten rounds correctly.
    std::uint64_t mantissa = 0;
    int significant = 0;
    int fraction = 0;
    bool afterDot = false;
    for (const char c : token) {
        if (c == ',')
            continue;
        if (c == '.') {
            afterDot = true;
            continue;
        }
        // Leading zeros don't count as significant: "0.05" has one significant digit, a mantissa
        // of 5 and a fraction of 2, which gives 5 / 100.
        if (significant > 0 || c != '0')
            ++significant;
        // Leaves the count at 16, so the test below fails and the slower path reads the whole
        // token again.
        if (significant > 15)
            break;
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        if (afterDot)
            ++fraction;
    }
    // The limit on `fraction` also keeps the index inside the table. "1,234.50" gives 123450 / 100
    // = 1234.5.
    if (significant <= 15 && fraction <= 22)
        return static_cast<double>(mantissa) / kPowersOfTen[fraction];

    // std::from_chars takes no commas, so they are removed first.
    std::string digits;
    digits.reserve(token.size());
    for (const char c : token) {
        if (c != ',')
            digits.push_back(c);
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || !std::isfinite(value))
        return 0;
    return value;
}

// Turns -0.0, which compares equal to 0, into plain 0, so that a negated zero amount doesn't carry
// a minus sign.
double positiveZero(double x)
{
    return x == 0 ? 0.0 : x;
}

} // namespace

// A Dr or Cr suffix decides the sign alone and a leading minus is then ignored. Without a suffix a
// minus means debit: "1,500.00 Dr" and "-1500" give 1500, while "1,500.00 Cr" and "1500" give
// -1500.
double debitPositive(std::string_view text)
{
    std::size_t i = skipSpaces(text, 0);
    bool minus = false;
    if (i < text.size() && text[i] == '-') {
        minus = true;
        i = skipSpaces(text, i + 1);
    }
    const std::size_t end = numberEnd(text, i);
    if (end == npos)
        return 0;
    const double value = readNumber(text.substr(i, end - i));
    const std::size_t k = skipSpaces(text, end);
    if (k + 1 < text.size() && lower(text[k + 1]) == 'r') {
        const char first = lower(text[k]);
        if (first == 'd')
            return value;
        if (first == 'c')
            return positiveZero(-value);
    }
    return minus ? value : positiveZero(-value);
}

// Finds the first number anywhere in the text and drops any sign before it: "Rs. -1,200.50" gives
// 1200.5. The dot after "Rs" starts no number, so the search goes on behind it.
double magnitude(std::string_view text)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (!isDigit(c) && c != ',' && c != '.') {
            ++i;
            continue;
        }
        if (const std::size_t end = numberEnd(text, i); end != npos)
            return readNumber(text.substr(i, end - i));
        // No number starts here: this is a run of commas, or a dot, with no digit
        // after it. No later start inside the run can match either.
        if (c == '.') {
            ++i;
        } else {
            while (i < n && text[i] == ',')
                ++i;
        }
    }
    return 0;
}

Quantity quantity(std::string_view text)
{
    const detail::QuantityView view = detail::quantityView(text);
    return {view.value, std::string(view.unit)};
}

std::optional<std::int64_t> creditDays(pugi::xml_node element)
{
    if (!element)
        return std::nullopt;
    // An element holding one plain text keeps it as its value.
    std::string inner;
    std::string_view text = element.value();
    if (element.first_child()) {
        inner = detail::innerText(element);
        text = inner;
    }
    // The element's text goes first; the attribute P is tried only when that text isn't a credit
    // period.
    if (auto days = detail::creditDaysFromText(text))
        return days;
    return detail::creditDaysFromText(element.attribute("P").value());
}

namespace detail {

// Reads "-5 Nos = 2 Box" as -5 with the unit "Nos", because the unit ends at a space, a digit or
// "=". The unit is a view into `text` and lives no longer than it.
QuantityView quantityView(std::string_view text)
{
    std::size_t i = skipSpaces(text, 0);
    bool minus = false;
    if (i < text.size() && text[i] == '-') {
        minus = true;
        i = skipSpaces(text, i + 1);
    }
    const std::size_t end = numberEnd(text, i);
    if (end == npos)
        return {};
    const double value = readNumber(text.substr(i, end - i));
    const std::size_t unitStart = skipSpaces(text, end);
    std::size_t unitEnd = unitStart;
    while (unitEnd < text.size() && !isDigit(text[unitEnd]) && text[unitEnd] != '=' && patternSpaceAt(text, unitEnd) == 0)
        ++unitEnd;
    return {minus ? -value : value, text.substr(unitStart, unitEnd - unitStart)};
}

// Takes digits with an optional "day" or "days" in any case and nothing else: "30 Days" and "30"
// give 30, while "2 Months", "-30" and a number too large for 64 bits give no value.
std::optional<std::int64_t> creditDaysFromText(std::string_view text)
{
    std::size_t i = skipSpaces(text, 0);
    const std::size_t digitsStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == digitsStart)
        return std::nullopt;
    const std::string_view digits = text.substr(digitsStart, i - digitsStart);
    i = skipSpaces(text, i);
    if (i + 2 < text.size() && lower(text[i]) == 'd' && lower(text[i + 1]) == 'a' && lower(text[i + 2]) == 'y') {
        i += 3;
        if (i < text.size() && lower(text[i]) == 's')
            ++i;
        i = skipSpaces(text, i);
    }
    if (i != text.size())
        return std::nullopt;
    std::int64_t days = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
    if (ec != std::errc())
        return std::nullopt;
    return days;
}

double valueFor(std::string_view text, double qty)
{
    const double size = magnitude(text);
    // Only a quantity below 0 makes the value negative; with a quantity of 0 it stays positive.
    return qty < 0 ? positiveZero(-size) : size;
}

// The plus is removed because std::from_chars doesn't accept one. Trailing characters, even a
// space, make the result 0.
std::int64_t integerOrZero(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return 0;
    return value;
}

std::optional<double> decimalOrNull(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-5" would read as -5 once the plus is gone.
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars also accepts "inf" and "nan", which the finite test turns away.
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Halves go away from zero. 1234.567 becomes 123456.7, then 123457, then 1234.57; a number that
// isn't finite once scaled gives 0.
double round2(double x)
{
    const double scaled = x * 100;
    if (!std::isfinite(scaled))
        return 0;
    return positiveZero(std::round(scaled) / 100);
}

// Returns the byte length of the space that starts at s[i], or 0 when none does. A byte from the
// middle of a UTF-8 character matches no case, so callers may step through a text byte by byte.
std::size_t patternSpaceAt(std::string_view s, std::size_t i)
{
    // Reads 0 past the end, so a character cut off there matches no space and nothing outside `s`
    // is touched.
    const auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = at(i);
    if (c < 0x80)
        return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    switch (c) {
    case 0xC2: // U+00A0
        return at(i + 1) == 0xA0 ? 2 : 0;
    case 0xE1: // U+1680
        return at(i + 1) == 0x9A && at(i + 2) == 0x80 ? 3 : 0;
    case 0xE2: {
        const unsigned c1 = at(i + 1);
        const unsigned c2 = at(i + 2);
        if (c1 == 0x80) // U+2000..U+200A, U+2028, U+2029, U+202F
            return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
        if (c1 == 0x81) // U+205F
            return c2 == 0x9F ? 3 : 0;
        return 0;
    }
    case 0xE3: // U+3000
        return at(i + 1) == 0x80 && at(i + 2) == 0x80 ? 3 : 0;
    case 0xEF: // U+FEFF
        return at(i + 1) == 0xBB && at(i + 2) == 0xBF ? 3 : 0;
    default:
        return 0;
    }
}

} // namespace detail
} // namespace veltrix::tally_xml
