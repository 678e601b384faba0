// The hand-made number scanners against the regular expressions that define
// them, over many generated texts.
//
// The definitions use JavaScript's regular-expression semantics: \s is Unicode
// whitespace (ASCII blanks, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000, U+FEFF; not U+0085), \d is ASCII digits only, and
// ignoring case touches ASCII letters only. PCRE (behind QRegularExpression)
// differs on all three, so the references below spell those classes out.

#include "features/tally/gateway/tally_numbers.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace veltrix::tally_xml;

namespace {

// Kept without brackets so that it can go both into the class below and into the negated class
// that ends a unit in kQuantity. One list for both keeps the meaning of a blank the same.
const QString kSpaceChars = QStringLiteral(
    "\\x{09}\\x{0A}\\x{0B}\\x{0C}\\x{0D} \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");
const QString kS = "[" + kSpaceChars + "]";

// ^\s*(-?)\s*([\d,]*\.?\d+)\s*(Dr|Cr)?  ignoring case
const QRegularExpression kAmount("^" + kS + "*(-?)" + kS + "*([0-9,]*\\.?[0-9]+)" + kS + "*([Dd][Rr]|[Cc][Rr])?");
// ([\d,]*\.?\d+)
const QRegularExpression kSize("([0-9,]*\\.?[0-9]+)");
// ^\s*(-?)\s*([\d,]*\.?\d+)\s*([^\d\s=]*)
const QRegularExpression kQuantity("^" + kS + "*(-?)" + kS + "*([0-9,]*\\.?[0-9]+)" + kS + "*([^0-9=" + kSpaceChars + "]*)");
// ^\s*(\d+)\s*(Days?)?\s*$  ignoring case
const QRegularExpression kDays("^" + kS + "*([0-9]+)" + kS + "*([Dd][Aa][Yy][Ss]?)?" + kS + "*\\z");

// Turns a captured number into a double: commas go first, as strtod would stop at them, so
// "1,234.5" reads 1234.5. The patterns guarantee at least one digit in the group, so no check for
// an empty parse is needed. A number too large for a double becomes infinity in strtod and is
// returned as 0.
double referenceNumber(const QString &group)
{
    std::string digits = group.toStdString();
    std::erase(digits, ',');
    const double value = std::strtod(digits.c_str(), nullptr);
    return std::isfinite(value) ? value : 0;
}

// Debits are positive. A Dr or Cr suffix decides alone, so "-100 Cr" gives -100; without a suffix
// the sign is turned round, so "-100" gives 100 and "100" gives -100.
double referenceDebitPositive(const std::string &text)
{
    const QRegularExpressionMatch m = kAmount.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return 0;
    const double number = referenceNumber(m.captured(2));
    // capturedStart is -1 when the optional suffix took no part in the match, which is how a
    // missing suffix is told from a present one.
    if (m.capturedStart(3) >= 0)
        return m.captured(3).toLower() == "dr" ? number : -number;
    // For an unsigned "0" this yields a negative zero. It compares equal to 0, so the comparisons
    // in these tests cannot see the difference.
    return m.captured(1) == "-" ? number : -number;
}

// The pattern is not anchored, so the first number anywhere in the text counts and a sign before
// it is ignored: "Rs. 12" gives 12 and "1.2.3" gives 1.2.
double referenceMagnitude(const std::string &text)
{
    const QRegularExpressionMatch m = kSize.match(QString::fromStdString(text));
    return m.hasMatch() ? referenceNumber(m.captured(1)) : 0;
}

// The sign is kept as written, unlike for amounts. The unit runs up to the next digit, blank or
// equals sign, so "1,000 pcs = 10 box" gives 1000 and "pcs". Text without a leading number gives
// the default Quantity.
Quantity referenceQuantity(const std::string &text)
{
    const QRegularExpressionMatch m = kQuantity.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return {};
    const double number = referenceNumber(m.captured(2));
    return {m.captured(1) == "-" ? -number : number, m.captured(3).toStdString()};
}

std::optional<std::int64_t> referenceCreditDays(const std::string &text)
{
    const QRegularExpressionMatch m = kDays.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern accepts any count of digits, so twenty nines match it but do not fit 64 bits.
    // That ends as no value, not as a clipped number.
    const qlonglong days = m.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return days;
}

// Pieces the generated texts are made of: the forms TallyPrime writes and the
// characters around which the two readings could part.
const std::vector<std::string> kPieces = {
    "0",      "1",      "2",          "5",      "9",      "00",     "12",     "345",    "1,234",  ",",      ",",
    ".",      ".",      "-",          "-",      "+",      " ",      " ",      "\t",     "\n",     "\r",     "\v",
    "\f",     "\u00A0", "\u1680",     "\u2003", "\u200A", "\u200B", "\u2028", "\u202F", "\u205F", "\u3000", "\uFEFF",
    "\u0085", "\u180E", "Dr",         "dR",     "cr",     "CR",     "D",      "d",      "r",      "R",      "C",
    "c",      "Day",    "days",       "DAYS",   "dAyS",   "s",      "\u017F", "\u212A", "Nos",    "kg",     "Box",
    "=",      " = ",    "/",          "/Nos",   "\u20B9", "Rs.",    "$",      "\u20AC", "x",      "e",      "E",
    "e5",     "%",      "\U0001F600", "abc",    "\u0130", "\u0661", "\uFF15", "<",      "&",
};

// Joins up to twelve random pieces; a length of 0 gives the empty text, which the readers must
// handle too. Pieces listed twice in kPieces, such as the comma and the minus sign, are drawn
// twice as often.
std::string generate(std::mt19937 &random)
{
    std::uniform_int_distribution<std::size_t> length(0, 12);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::string text;
    for (std::size_t n = length(random); n > 0; --n)
        text += kPieces[piece(random)];
    return text;
}

} // namespace

TEST(TallyNumbersDifferential, ScannersAgreeWithTheRegularExpressions)
{
    // An invalid pattern never matches, so the references would quietly return their defaults.
    // Stop here instead.
    ASSERT_TRUE(kAmount.isValid() && kSize.isValid() && kQuantity.isValid() && kDays.isValid());
    // A fixed seed repeats the same texts on each run, so a mismatch can be reproduced. Another
    // standard library may draw other texts, because the distributions are not specified to the
    // bit.
    std::mt19937 random(20240401);
#ifdef NDEBUG
    constexpr int kTexts = 300000;
#else
    constexpr int kTexts = 60000; // sanitizer builds run unoptimised
#endif
    int mismatches = 0;
    // How often each reading finds something, so the generator cannot drift into
    // texts that every reader rejects.
    int amounts = 0, suffixed = 0, units = 0, periods = 0;
    // Stops after about ten mismatches to keep the log readable. One text can add up to four, so
    // the count may pass ten. An early stop also leaves the counters low, so the checks after the
    // loop may fail as a consequence.
    for (int i = 0; i < kTexts && mismatches < 10; ++i) {
        const std::string text = generate(random);
        amounts += referenceDebitPositive(text) != 0;
        suffixed += kAmount.match(QString::fromStdString(text)).capturedStart(3) >= 0;
        units += !referenceQuantity(text).unit.empty();
        periods += referenceCreditDays(text).has_value();
        // Counts the mismatch as well as building the message, so it has to be called exactly once
        // for each failure.
        const auto fail = [&](const char *reader) {
            ++mismatches;
            return std::string(reader) + " of \"" + text + "\"";
        };
        const double amount = debitPositive(text);
        // Compared exactly, without a tolerance: a scanner that is off in the last bit counts as
        // wrong.
        if (amount != referenceDebitPositive(text))
            ADD_FAILURE() << fail("debitPositive") << ": " << amount << " vs " << referenceDebitPositive(text);
        if (magnitude(text) != referenceMagnitude(text))
            ADD_FAILURE() << fail("magnitude") << ": " << magnitude(text) << " vs " << referenceMagnitude(text);
        const Quantity q = quantity(text);
        const Quantity expected = referenceQuantity(text);
        if (q.value != expected.value || q.unit != expected.unit)
            ADD_FAILURE() << fail("quantity") << ": (" << q.value << ", " << q.unit << ") vs (" << expected.value
                          << ", " << expected.unit << ")";
        if (detail::creditDaysFromText(text) != referenceCreditDays(text))
            ADD_FAILURE() << fail("creditDays");
    }
    // The limits scale with the number of texts: with 300000 texts more than 30000 must give a
    // non-zero amount, and with 60000 more than 6000. If a change to kPieces trips one of these,
    // the generator needs attention, not the scanners.
    EXPECT_GT(amounts, kTexts / 10);
    EXPECT_GT(suffixed, kTexts / 300);
    EXPECT_GT(units, kTexts / 50);
    EXPECT_GT(periods, kTexts / 500);
}

// Texts close to the forms that carry meaning, where random pieces rarely land.
TEST(TallyNumbersDifferential, NearMissesAgreeToo)
{
    const std::vector<std::string> texts = {
        "1,234.50 Dr",
        "-1,234.50",
        " - 1234.50 cR",
        "1,234.",
        "1,234.,5",
        ",,.5",
        ",.5 Dr",
        "12,, Cr",
        ".5.5",
        "- .5",
        "--5",
        "-+5",
        "+5",
        "5 D r",
        "5\u00A0Dr",
        "5\u0085Dr",
        "\u0085 5",
        "\uFEFF-5",
        "30 Days",
        "30Days ",
        " 30 day\u3000",
        "30 Dayss",
        "30 Da",
        "0030",
        "15-Apr-2024",
        "1 day\n",
        "99999999999999999999",
        "1,000 pcs = 10 box",
        "10Nos5",
        "5 kg\u00A0x",
        "-2.5 kg",
        "7 \u20B9",
        "12",
        "",
    };
    for (const std::string &text : texts) {
        EXPECT_EQ(debitPositive(text), referenceDebitPositive(text)) << text;
        EXPECT_EQ(magnitude(text), referenceMagnitude(text)) << text;
        EXPECT_EQ(quantity(text), referenceQuantity(text)) << text;
        EXPECT_EQ(detail::creditDaysFromText(text), referenceCreditDays(text)) << text;
    }
}
