/*
 * Turns the texts and bytes of requests into numbers and UTF-8, and numbers and UTF-8 back into
 * the texts and bytes of answers. The parsers trim their input, let readDecimal or a digit reader
 * take the numeric part and return nullopt when that fails. The date functions go through a day
 * count, so month lengths and leap years come out of one pair of conversions. On the way out,
 * escaping works on UTF-8 and encoding to UTF-16 comes last. Nothing here keeps state between
 * calls, and case is folded for ASCII letters alone.
 */
#include "tally_sim/sim_text.h"

#include "core/text_codec.h"

#include <array>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrix::tally_sim {

namespace {

// Index 0 is January, so parseDate adds one to an index and longDate subtracts one from a month.
// Entries must stay three letters long, because parseDate compares exactly three.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Bytes of multi-byte UTF-8 characters fall outside both letter ranges, so folding never damages
// them, and the result does not depend on the locale.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void appendUint(std::string &out, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code can be ignored.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    out.append(digits, end);
}

// Reads "[-]digits[,digits][.fraction]" at the start of `s`; the value is in
// 10^-scale units, rounded half away from zero. Sets `used` to the characters read.
std::optional<std::int64_t> readDecimal(std::string_view s, int scale, std::size_t &used)
{
    // `used` is written only on success, so callers test the result before they cut the text with
    // it.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
        while (i < s.size() && isSpace(s[i]))
            ++i;
    }
    std::int64_t whole = 0;
    bool any = false;
    // A comma counts only after a first digit, and its position is not checked: "1,18,000" and
    // "118,000" both give 118000.
    while (i < s.size() && (isDigit(s[i]) || (s[i] == ',' && any))) {
        if (s[i] != ',') {
            if (whole > 922337203685477LL)
                return std::nullopt;
            whole = whole * 10 + (s[i] - '0');
            any = true;
        }
        ++i;
    }
    std::int64_t fraction = 0;
    int digits = 0;
    bool roundUp = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            // Digits up to `scale` are kept, the next one decides the rounding, and later ones are
            // read but ignored. At scale 2, "0.125" keeps 12 and rounds up to 13.
            if (digits < scale) {
                fraction = fraction * 10 + (s[i] - '0');
                ++digits;
            } else if (digits == scale) {
                roundUp = s[i] >= '5';
                ++digits;
            }
            any = true;
            ++i;
        }
    }
    // Either side of the point may be missing, so ".5" and "5." are numbers, but a lone sign or
    // point is not.
    if (!any)
        return std::nullopt;
    // Pads a short fraction to full scale: "2.5" at scale 3 has fraction 5, which becomes 500, for
    // a value of 2500. The minimum is needed because `digits` reaches scale + 1 once a rounding
    // digit was seen.
    for (int d = std::min(digits, scale); d < scale; ++d)
        fraction *= 10;
    std::int64_t unit = 1;
    for (int d = 0; d < scale; ++d)
        unit *= 10;
    // Rounding is applied to the magnitude and the sign only afterwards, which makes halves go
    // away from zero: "-0.005" at scale 2 gives -1.
    std::int64_t value = whole * unit + fraction + (roundUp ? 1 : 0);
    used = i;
    return negative ? -value : value;
}

} // namespace

// Splits time into eras of 400 years, which are 146097 days each, and counts days within the era.
// 19700101 becomes year 1969 of the March calendar, era 4, day 135080, and 4 * 146097 + 135080 -
// 719468 is 0.
int daysFromDate(Date date)
{
    int y = date / 10000;
    const unsigned m = static_cast<unsigned>(date / 100 % 100);
    const unsigned d = static_cast<unsigned>(date % 100);
    // Years start in March here, so January and February belong to the year before and a leap day
    // is the last day of its year.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The -3 wraps in unsigned arithmetic and still yields the month less three, so March is 0 and
    // February 11.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

Date dateFromDays(int days)
{
    days += 719468;
    // Division truncates towards zero, so negative counts are shifted first to land in the earlier
    // era.
    const int era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int y = static_cast<int>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return makeDate(y + (m <= 2), static_cast<int>(m), static_cast<int>(d));
}

// Packs the parts without checking them, so a date built from outside input still has to pass
// isValidDate.
Date makeDate(int year, int month, int day)
{
    return year * 10000 + month * 100 + day;
}
int yearOf(Date date)
{
    return date / 10000;
}
int monthOf(Date date)
{
    return date / 100 % 100;
}
int dayOf(Date date)
{
    return date % 100;
}

// The range test comes first because the day conversion expects a month from 1 to 12.
bool isValidDate(Date date)
{
    const int y = yearOf(date), m = monthOf(date), d = dayOf(date);
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    // A day that does not exist comes back as another date: 20230230 converts to 20230302, which
    // differs, so it is refused.
    return dateFromDays(daysFromDate(date)) == date;
}

// Steps back one day from the first of the next month, which leaves February to the calendar
// conversion: 20240210 gives 20240301, then 20240229.
Date monthEnd(Date date)
{
    const int y = yearOf(date), m = monthOf(date);
    const Date firstOfNext = m == 12 ? makeDate(y + 1, 1, 1) : makeDate(y, m + 1, 1);
    return dateFromDays(daysFromDate(firstOfNext) - 1);
}

// January to March belong to the year that began the April before: 20240331 gives 20230401.
Date financialYearStart(Date date)
{
    const int y = yearOf(date);
    return monthOf(date) >= 4 ? makeDate(y, 4, 1) : makeDate(y - 1, 4, 1);
}

// The form is chosen by length and dash positions, and whichever branch built the date,
// isValidDate has the last word.
std::optional<Date> parseDate(std::string_view text)
{
    text = trim(text);
    auto number = [](std::string_view s) -> std::optional<int> {
        // Four digits at most, so the sum cannot overflow; signs and blanks inside a part are
        // refused.
        if (s.empty() || s.size() > 4)
            return std::nullopt;
        int v = 0;
        for (char c : s) {
            if (!isDigit(c))
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    Date date = 0;
    if (text.size() == 8) {
        auto v = number(text.substr(0, 4)), m = number(text.substr(4, 2)), d = number(text.substr(6, 2));
        if (!v || !m || !d)
            return std::nullopt;
        date = makeDate(*v, *m, *d);
    } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        auto v = number(text.substr(0, 4)), m = number(text.substr(5, 2)), d = number(text.substr(8, 2));
        if (!v || !m || !d)
            return std::nullopt;
        date = makeDate(*v, *m, *d);
    } else {
        const std::size_t a = text.find('-');
        // When there is no first dash, `b` becomes npos as well, so the one test below covers
        // both.
        const std::size_t b = a == std::string_view::npos ? a : text.find('-', a + 1);
        if (b == std::string_view::npos)
            return std::nullopt;
        auto d = number(text.substr(0, a));
        auto v = number(text.substr(b + 1));
        const std::string_view monthText = text.substr(a + 1, b - a - 1);
        int m = 0;
        for (std::size_t i = 0; i < kMonths.size(); ++i) {
            if (monthText.size() >= 3 && equalsNoCase(monthText.substr(0, 3), kMonths[i]))
                m = static_cast<int>(i) + 1;
        }
        // Exactly four year digits are required, so "05-Apr-24" is refused rather than read as the
        // year 24.
        if (!d || !v || m == 0 || text.substr(b + 1).size() != 4)
            return std::nullopt;
        date = makeDate(*v, m, *d);
    }
    if (!isValidDate(date))
        return std::nullopt;
    return date;
}

std::string isoDate(Date date)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", yearOf(date), monthOf(date), dayOf(date));
    return buf;
}

// The month indexes kMonths unchecked, so `date` must be valid.
std::string longDate(Date date)
{
    std::string out = std::to_string(dayOf(date));
    out += '-';
    out += kMonths[static_cast<std::size_t>(monthOf(date) - 1)];
    out += '-';
    out += std::to_string(yearOf(date));
    return out;
}

void appendAmount(std::string &out, Paise amount)
{
    // Adding one before negating keeps the smallest 64-bit value from overflowing. The sign is
    // written apart because the whole part alone would lose it: -5 gives "-0.05".
    std::uint64_t magnitude = amount < 0 ? static_cast<std::uint64_t>(-(amount + 1)) + 1
                                         : static_cast<std::uint64_t>(amount);
    if (amount < 0)
        out += '-';
    appendUint(out, magnitude / 100);
    const unsigned cents = static_cast<unsigned>(magnitude % 100);
    out += '.';
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
}

std::string formatAmount(Paise amount, bool grouped)
{
    std::string plain;
    appendAmount(plain, amount < 0 ? -amount : amount);
    std::string out = amount < 0 ? "-" : "";
    if (!grouped) {
        out += plain;
        return out;
    }
    const std::size_t dot = plain.find('.');
    const std::string whole = plain.substr(0, dot);
    // Indian grouping: the last three digits, then pairs.
    std::string groupedWhole;
    const std::size_t n = whole.size();
    // A comma follows a digit when three digits, or three plus a multiple of two, are still to
    // come. For "118000" that is after the first and the third digit, giving "1,18,000".
    for (std::size_t i = 0; i < n; ++i) {
        groupedWhole += whole[i];
        const std::size_t left = n - i - 1;
        if (left > 0 && (left == 3 || (left > 3 && (left - 3) % 2 == 0)))
            groupedWhole += ',';
    }
    out += groupedWhole;
    out += plain.substr(dot);
    return out;
}

// A Dr or Cr suffix overrides the sign in front: "100 Dr" and "-100 Dr" both give -10000, and
// "-100 Cr" gives 10000. Other text after the number is ignored.
std::optional<Paise> parseAmount(std::string_view text)
{
    text = trim(text);
    std::size_t used = 0;
    auto value = readDecimal(text, 2, used);
    if (!value)
        return std::nullopt;
    std::string_view rest = trim(text.substr(used));
    if (rest.size() >= 2 && equalsNoCase(rest.substr(0, 2), "Dr"))
        return -(*value < 0 ? -*value : *value);
    if (rest.size() >= 2 && equalsNoCase(rest.substr(0, 2), "Cr"))
        return *value < 0 ? -*value : *value;
    return value;
}

void appendQuantity(std::string &out, Milli quantity)
{
    // The sign goes out first, since -500 thousandths has a whole part of 0 and must still read
    // "-0.5".
    if (quantity < 0) {
        out += '-';
        quantity = -quantity;
    }
    appendUint(out, static_cast<std::uint64_t>(quantity / 1000));
    int fraction = static_cast<int>(quantity % 1000);
    if (fraction == 0)
        return;
    out += '.';
    char digits[3] = {static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                      static_cast<char>('0' + fraction % 10)};
    int len = 3;
    // Drops trailing zeros, so 500 is written as 5 and 50 as 05. At least one digit stays because
    // a zero fraction has returned above.
    while (len > 0 && digits[len - 1] == '0')
        --len;
    out.append(digits, static_cast<std::size_t>(len));
}

std::string formatQuantity(Milli quantity)
{
    std::string out;
    appendQuantity(out, quantity);
    return out;
}

std::optional<QuantityText> parseQuantity(std::string_view text)
{
    text = trim(text);
    std::size_t used = 0;
    auto value = readDecimal(text, 3, used);
    if (!value)
        return std::nullopt;
    std::string_view rest = trim(text.substr(used));
    // "1,000 pcs = 10 box": the first unit is the one that counts.
    const std::size_t stop = rest.find_first_of(" \t=");
    // With no stop character the whole rest is the unit, and with nothing after the number the
    // unit is empty.
    return QuantityText{*value, std::string(rest.substr(0, stop))};
}

// The sign is dropped, so a rate is never negative. The slash is optional, and unlike
// parseQuantity the unit keeps any blanks inside it.
std::optional<RateText> parseRate(std::string_view text)
{
    text = trim(text);
    std::size_t used = 0;
    auto value = readDecimal(text, 2, used);
    if (!value)
        return std::nullopt;
    std::string_view rest = trim(text.substr(used));
    if (!rest.empty() && rest.front() == '/')
        rest = trim(rest.substr(1));
    return RateText{*value < 0 ? -*value : *value, std::string(rest)};
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = lowerAscii(c);
    return out;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = upperAscii(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool containsNoCase(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return true;
    if (needle.size() > haystack.size())
        return false;
    // Comparing the first letter alone skips most positions without a full comparison; the empty
    // needle had to be answered before it could be read.
    const char first = lowerAscii(needle[0]);
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (lowerAscii(haystack[i]) != first)
            continue;
        if (equalsNoCase(haystack.substr(i, needle.size()), needle))
            return true;
    }
    return false;
}

void appendEscaped(std::string &out, std::string_view text)
{
    // `start` marks the first byte not yet copied, so unchanged stretches are appended in one
    // piece and only the replaced characters interrupt them.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and pass for
        // control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char *entity = nullptr;
        switch (c) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        default:
            // This `continue` moves on to the next character of the loop; only control characters
            // other than tab fall through to the numeric reference.
            if (c >= 0x20 || c == '\t')
                continue;
        }
        out.append(text.data() + start, i - start);
        if (entity) {
            out += entity;
        } else {
            out += "&#";
            appendUint(out, c);
            out += ';';
        }
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string escaped(std::string_view text)
{
    std::string out;
    appendEscaped(out, text);
    return out;
}

std::optional<AnswerEncoding> encodingFromName(std::string_view name)
{
    // The hyphen matters: "utf-16" selects the form with a byte-order mark, while "utf16" selects
    // the one without, as encodingName writes it.
    if (equalsNoCase(name, "utf16-bom") || equalsNoCase(name, "utf-16"))
        return AnswerEncoding::Utf16LeBom;
    if (equalsNoCase(name, "utf16") || equalsNoCase(name, "utf16le") || equalsNoCase(name, "utf-16le"))
        return AnswerEncoding::Utf16Le;
    if (equalsNoCase(name, "utf8") || equalsNoCase(name, "utf-8"))
        return AnswerEncoding::Utf8;
    return std::nullopt;
}

std::string_view encodingName(AnswerEncoding encoding)
{
    switch (encoding) {
    case AnswerEncoding::Utf16LeBom:
        return "utf16-bom";
    case AnswerEncoding::Utf16Le:
        return "utf16";
    case AnswerEncoding::Utf8:
        return "utf8";
    }
    return "utf16-bom";
}

std::string_view charsetOf(AnswerEncoding encoding)
{
    return encoding == AnswerEncoding::Utf8 ? "utf-8" : "utf-16";
}

std::string encodeAnswer(std::string_view utf8, AnswerEncoding encoding)
{
    if (encoding == AnswerEncoding::Utf8)
        return std::string(utf8);
    std::string out;
    // Sized for the worst case, then cut to what was really written.
    out.resize(encodedSizeBound(utf8, encoding));
    out.resize(encodeAnswerInto(utf8, encoding, out.data()));
    return out;
}

std::size_t encodedSizeBound(std::string_view utf8, AnswerEncoding encoding)
{
    if (encoding == AnswerEncoding::Utf8)
        return utf8.size();
    // ASCII doubles; longer sequences never need more than two bytes per input byte.
    return utf8.size() * 2 + (encoding == AnswerEncoding::Utf16LeBom ? 2 : 0);
}

std::size_t encodeAnswerInto(std::string_view utf8, AnswerEncoding encoding, char *out)
{
    if (encoding == AnswerEncoding::Utf8) {
        // UTF-8 is copied without being decoded, so only the UTF-16 paths replace malformed
        // sequences.
        std::memcpy(out, utf8.data(), utf8.size());
        return utf8.size();
    }
    const bool bom = encoding == AnswerEncoding::Utf16LeBom;
    char *dst = out;
    if (bom) {
        *dst++ = static_cast<char>(0xFF);
        *dst++ = static_cast<char>(0xFE);
    }
    const auto *src = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = src + utf8.size();
    auto put = [&dst](std::uint32_t unit) {
        *dst++ = static_cast<char>(unit & 0xFF);
        *dst++ = static_cast<char>(unit >> 8);
    };
    while (src < end) {
        // Sixteen ASCII bytes at a time: the bulk of every answer.
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (end - src >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
            // A set bit means a byte of 0x80 or more. Pure ASCII blocks are interleaved with zero
            // bytes, which is exactly their little-endian UTF-16 form.
            if (_mm_movemask_epi8(block) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), _mm_unpackhi_epi8(block, zero));
            dst += 32;
            src += 16;
        }
#endif
        while (end - src >= 8) {
            std::uint64_t block;
            std::memcpy(&block, src, 8);
            // The same test on eight bytes, for what is left of a block that held a non-ASCII byte
            // and for builds without SSE2.
            if (block & 0x8080808080808080ULL)
                break;
            for (int k = 0; k < 8; ++k) {
                dst[2 * k] = static_cast<char>(src[k]);
                dst[2 * k + 1] = 0;
            }
            dst += 16;
            src += 8;
        }
        // The block loops may have used up the input, so this must come before the next byte is
        // read.
        if (src >= end)
            break;
        const unsigned char c = *src;
        if (c < 0x80) {
            put(c);
            ++src;
            continue;
        }
        // The default for a malformed sequence: one U+FFFD and a step of one byte, so decoding
        // resumes at the very next byte.
        std::uint32_t cp = 0xFFFD;
        int len = 1;
        if ((c & 0xE0) == 0xC0 && end - src >= 2 && (src[1] & 0xC0) == 0x80) {
            cp = ((c & 0x1Fu) << 6) | (src[1] & 0x3Fu);
            // Two bytes must not encode what fits in one. C3 A9 gives 0xE9, but C0 80 gives 0 and
            // is refused, ending as two U+FFFD.
            len = cp >= 0x80 ? 2 : 1;
            if (len == 1)
                cp = 0xFFFD;
        } else if ((c & 0xF0) == 0xE0 && end - src >= 3 && (src[1] & 0xC0) == 0x80 && (src[2] & 0xC0) == 0x80) {
            cp = ((c & 0x0Fu) << 12) | ((src[1] & 0x3Fu) << 6) | (src[2] & 0x3Fu);
            // Refuses overlong forms and the surrogate range, which has no meaning on its own. E2
            // 82 B9 gives 0x20B9 and passes.
            len = (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ? 3 : 1;
            if (len == 1)
                cp = 0xFFFD;
        } else if ((c & 0xF8) == 0xF0 && end - src >= 4 && (src[1] & 0xC0) == 0x80 && (src[2] & 0xC0) == 0x80
                   && (src[3] & 0xC0) == 0x80) {
            cp = ((c & 0x07u) << 18) | ((src[1] & 0x3Fu) << 12) | ((src[2] & 0x3Fu) << 6) | (src[3] & 0x3Fu);
            len = (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 1;
            if (len == 1)
                cp = 0xFFFD;
        }
        src += len;
        if (cp >= 0x10000) {
            // Beyond 16 bits a pair of units is needed: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits give D83D and lower ten bits DE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return static_cast<std::size_t>(dst - out);
}

std::string decodeRequest(std::string_view bytes)
{
    // UTF-16 is tried first, and the start found is where decoding begins. Anything else is taken
    // as UTF-8 and passed on without validation.
    if (const std::size_t start = codec::utf16leStart(bytes); start != std::string_view::npos)
        return codec::utf16leToUtf8(bytes, start);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return std::string(bytes);
}

} // namespace veltrix::tally_sim
