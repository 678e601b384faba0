/*
 * Pins the number readers to fixed texts and results: signed amounts, plain sizes, quantities with
 * units, credit periods and the small helpers beside them. Text that cannot be read never raises
 * an error; it gives 0 or no value, depending on the reader. Most tests run a table of text and
 * expected result through one reader, and only the credit period test also builds a small XML
 * tree, since that reader works on an element.
 */
#include "features/tally/gateway/tally_numbers.h"
#include "features/tally/gateway/tally_readers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrix::tally_xml;

TEST(TallyNumbers, AmountsComeOutDebitPositive)
{
    const struct {
        const char *text;
        double expected;
    } rows[] = {
        {"1,234.50 Dr", 1234.5},
        {"1,234.50 Cr", -1234.5},
        {"-1234.50", 1234.5}, // TallyPrime writes debits negative
        {"1234.50", -1234.5},
        {"-100 Cr", -100}, // the suffix wins over the sign
        {"100 dr", 100},
        {"  -  7.25cR", -7.25},
        {"\u00A0-7", 7}, // a no-break space is a blank
        {".5", -0.5},
        {"1,234.", -1234}, // a dot without digits is not part of the number
        {"12,,", -12},
        {"0", 0},
        {"", 0},
        {"abc", 0},
        {"\u20B9 100", 0}, // a leading currency sign reads 0
        {"Rs. 100", 0},
        {"-", 0},
        {"--5", 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(debitPositive(row.text), row.expected) << row.text;
    // An unsigned amount is negated, which would turn 0 into -0.0. The table cannot catch that
    // because -0.0 equals 0, so the sign bit is checked.
    EXPECT_FALSE(std::signbit(debitPositive("0"))) << "no negative zero";
    // 400 nines lie far beyond the largest double, about 1.8e308.
    EXPECT_EQ(debitPositive(std::string(400, '9')), 0) << "too large to hold reads 0";
    // More digits than a double holds exactly; both sides must round to the same nearest value.
    EXPECT_EQ(debitPositive("-12345678901234567890.5"), 12345678901234567890.5);
}

TEST(TallyNumbers, SizesIgnoreSignAndPrefix)
{
    // A number needs a digit, so stray commas and dots are skipped: in "., .7" the first dot and
    // the comma lead nowhere and the result is 0.7. Commas are dropped wherever they stand, so
    // 1,00,000.25 is read as 100000.25.
    const struct {
        const char *text;
        double expected;
    } rows[] = {
        {"-1,200.50", 1200.5}, {"500.00/Nos", 500}, {"Rs. 12", 12}, {"", 0},        {"abc", 0},
        {",,.5x", 0.5},        {"a,b5", 5},         {"1.2.3", 1.2}, {"., .7", 0.7}, {"\u20B9 1,00,000.25", 100000.25},
    };
    for (const auto &row : rows)
        EXPECT_EQ(magnitude(row.text), row.expected) << row.text;
}

TEST(TallyNumbers, QuantitiesKeepSignAndUnit)
{
    const struct {
        const char *text;
        Quantity expected;
    } rows[] = {
        {"10 Nos", {10, "Nos"}},
        {"-2.5 kg", {-2.5, "kg"}},
        {"1,000 pcs = 10 box", {1000, "pcs"}},
        {"12", {12, ""}},
        {" -3 Box", {-3, "Box"}},
        {"10Nos5", {10, "Nos"}},
        {"5 kg\u00A0more", {5, "kg"}},
        {"7 \u20B9", {7, "\u20B9"}},
        {"2 Nos.", {2, "Nos."}},
        {"abc", {0, ""}},
        {"", {0, ""}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(quantity(row.text), row.expected) << row.text;
}

TEST(TallyNumbers, ValuesTakeTheSignOfTheirQuantity)
{
    // The sign in the value text is ignored altogether. A quantity of 0 counts as not negative, so
    // the size is returned as it is.
    EXPECT_EQ(detail::valueFor("500.00", -5), -500);
    EXPECT_EQ(detail::valueFor("-500.00", 5), 500);
    EXPECT_EQ(detail::valueFor("500.00", 0), 500);
}

TEST(TallyNumbers, CreditPeriodsFromTextOrAttribute)
{
    const struct {
        const char *text;
        std::optional<std::int64_t> expected;
    } rows[] = {
        {"30 Days", 30},
        {" 45 ", 45},
        {"1 day", 1},
        {"30DAYS", 30},
        {"15-Apr-2024", std::nullopt},
        {"30 Dayss", std::nullopt},
        {"", std::nullopt},
        {"Days", std::nullopt},
        {"99999999999999999999", std::nullopt}, // beyond 64 bits: not a period
    };
    for (const auto &row : rows)
        EXPECT_EQ(detail::creditDaysFromText(row.text), row.expected) << row.text;

    // The four elements separate the sources: A has only the attribute, B has a date in both
    // places, C has two different periods and D has only text. parse_embed_pcdata stores an
    // element's text in the element node itself instead of in a child node.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<R><A P=\"45 Days\"></A><B P=\"15-Apr-2024\">15-Apr-2024</B>"
                                "<C P=\"10\">30 Days</C><D JD=\"1\"> 20 </D></R>",
                                pugi::parse_default | pugi::parse_embed_pcdata));
    const pugi::xml_node r = doc.child("R");
    EXPECT_EQ(creditDays(r.child("A")), 45);
    EXPECT_EQ(creditDays(r.child("B")), std::nullopt);
    // The text wins over the attribute: 30, not 10.
    EXPECT_EQ(creditDays(r.child("C")), 30);
    EXPECT_EQ(creditDays(r.child("D")), 20);
    EXPECT_EQ(creditDays(pugi::xml_node()), std::nullopt);
}

TEST(TallyNumbers, SmallReaders)
{
    EXPECT_TRUE(detail::yes(" Yes "));
    EXPECT_TRUE(detail::yes("YES"));
    EXPECT_FALSE(detail::yes("No"));
    EXPECT_FALSE(detail::yes(""));
    EXPECT_EQ(detail::integerOrZero("17"), 17);
    EXPECT_EQ(detail::integerOrZero("abc"), 0);
    // The whole text must be a number; leading digits alone do not count.
    EXPECT_EQ(detail::integerOrZero("12x"), 0);
    EXPECT_EQ(detail::decimalOrNull("18"), 18);
    EXPECT_EQ(detail::decimalOrNull("18%"), std::nullopt);
    EXPECT_EQ(detail::decimalOrNull("inf"), std::nullopt);
    EXPECT_EQ(detail::round2(-1234.5678), -1234.57);
    // 0.125 is exact in binary, so this is a true tie and not a rounding accident.
    EXPECT_EQ(detail::round2(0.125), 0.13); // halves away from zero
    EXPECT_EQ(detail::round2(-0.125), -0.13);
    // Each UTF-16 code unit counts; a pair beyond the BMP is kept or dropped whole.
    EXPECT_EQ(detail::cap("abcdef", 4), "abcd");
    // The emoji takes two UTF-16 units, so "ab" plus the emoji needs four. Only one unit is left
    // after "ab", and the pair is dropped.
    EXPECT_EQ(detail::cap("ab\U0001F600", 3), "ab");
    // Each sign is one UTF-16 unit but three UTF-8 bytes, so a cap that counted bytes would cut
    // here.
    EXPECT_EQ(detail::cap("\u20B9\u20B9", 2), "\u20B9\u20B9");
}
