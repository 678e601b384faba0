/*
 * Validates a JSON text in one forward pass and, on the way, cuts the "vouchers" array of a
 * top-level object into slices with a few decoded members. Scanner is a recursive-descent parser
 * over a view and a position: a token method moves past its token and returns true, or returns
 * false, which ends the whole scan. scanVoucherUpload steers it with nested callbacks for
 * top-level members, array elements and voucher members, while value() checks whatever they don't
 * decode. Results count only once the entire body has proved valid.
 */
#include "upload_scan.h"

#include "core/text_codec.h"

#include <charconv>
#include <cmath>

namespace veltrix::service_sim {

namespace {

// Bounds the recursion so that deeply nested input fails instead of exhausting the stack. The
// outermost value has depth 0; value(512) is accepted and value(513) fails.
constexpr int kMaxDepth = 512;

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) { }

    std::size_t pos() const { return m_pos; }
    bool atEnd()
    {
        // White space may follow the JSON text; anything else left over makes the body invalid.
        skipSpace();
        return m_pos == m_text.size();
    }

    void skipSpace()
    {
        // JSON allows just these four characters between tokens; isspace would also let form feeds
        // and vertical tabs through.
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    // Peeks the first character of the next token (0 at the end).
    char peek()
    {
        skipSpace();
        // A zero byte in the input gives the same result as the end. No token starts with it, so
        // both are refused alike.
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

    bool consume(char c)
    {
        // White space is skipped even when the character doesn't match, so a failed consume leaves
        // the position on the next token.
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    bool value(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        // peek has moved past the white space, which number and literal rely on because they skip
        // none themselves.
        switch (peek()) {
        case '{':
            return object(depth, nullptr);
        case '[':
            return array(depth, nullptr);
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(nullptr);
        }
    }

    // Walks an object; `member` is called with each key, positioned before its value,
    // and must consume the value. Without it every value is checked.
    template <typename Member>
    bool object(int depth, Member *member)
    {
        if (!consume('{'))
            return false;
        // The empty object is settled here because a key is required from now on, also after a
        // comma; that is what refuses {"a":1,}.
        if (consume('}'))
            return true;
        std::string key;
        while (true) {
            if (peek() != '"' || !string(&key) || !consume(':'))
                return false;
            if (member ? !(*member)(key) : !value(depth + 1))
                return false;
            if (consume(','))
                continue;
            return consume('}');
        }
    }

    // Walks an array; `element` is called positioned before each element.
    template <typename Element>
    bool array(int depth, Element *element)
    {
        if (!consume('['))
            return false;
        // As with objects, [] is settled apart, so in [1,] the closing bracket is tried as an
        // element and fails.
        if (consume(']'))
            return true;
        while (true) {
            if (element ? !(*element)() : !value(depth + 1))
                return false;
            if (consume(','))
                continue;
            return consume(']');
        }
    }
    // A bare nullptr gives the templates no callback type to deduce, so these overloads name one
    // for the check-only walks in value().
    bool object(int depth, std::nullptr_t) { return object<bool(const std::string &)>(depth, nullptr); }
    bool array(int depth, std::nullptr_t) { return array<bool()>(depth, nullptr); }

    // A string token; decoded into `out` when given.
    bool string(std::string *out)
    {
        if (!consume('"'))
            return false;
        if (out)
            out->clear();
        while (m_pos < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            // JSON wants control characters escaped, so a raw line break or tab inside a string is
            // an error.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escape(out))
                    return false;
                // escape has already moved the position past the whole sequence.
                continue;
            }
            if (c < 0x80) {
                if (out)
                    out->push_back(static_cast<char>(c));
                ++m_pos;
                continue;
            }
            // Only bytes from 0x80 up get here; a length of 0 refuses the string.
            const std::size_t length = codec::utf8SequenceLength(m_text, m_pos);
            if (length == 0)
                return false;
            if (out)
                out->append(m_text.substr(m_pos, length));
            m_pos += length;
        }
        // The text ended before the closing quote.
        return false;
    }

    // A number token by JSON's grammar; its value into `out` when given.
    bool number(double *out)
    {
        const std::size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        if (m_pos >= m_text.size())
            return false;
        // Nothing may follow a leading 0 but a fraction or exponent: for 012 the token ends after
        // the 0, and the caller then fails on the 1.
        if (m_text[m_pos] == '0') {
            ++m_pos;
        } else if (isDigit()) {
            while (isDigit())
                ++m_pos;
        } else {
            return false;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (!isDigit())
                return false;
            while (isDigit())
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (!isDigit())
                return false;
            while (isDigit())
                ++m_pos;
        }
        if (out) {
            double v = 0;
            // from_chars ignores the locale's decimal sign. A number beyond the range of double,
            // such as 1e999, is still valid JSON and is stored as 0.
            const auto result = std::from_chars(m_text.data() + start, m_text.data() + m_pos, v);
            *out = result.ec == std::errc() ? v : 0;
        }
        return true;
    }

private:
    bool isDigit() const { return m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9'; }

    bool literal(std::string_view word)
    {
        // substr stops at the end of the text, so a cut-off word just compares unequal. Extra
        // letters, as in nullx, are left for the caller to trip over.
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    // Reads four hex digits, so 00e9 gives 233; returns -1 and stays put when one is missing or
    // wrong.
    int hex4()
    {
        if (m_pos + 4 > m_text.size())
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos + i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return -1;
        }
        m_pos += 4;
        return v;
    }

    bool escape(std::string *out)
    {
        ++m_pos; // the backslash
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos++];
        char plain = 0;
        switch (c) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            int code = hex4();
            if (code < 0)
                return false;
            if (code >= 0xDC00 && code <= 0xDFFF)
                return false; // a low surrogate alone
            if (code >= 0xD800 && code <= 0xDBFF) {
                // A high surrogate is half a character, so the escape of its other half must
                // follow at once.
                if (m_text.substr(m_pos, 2) != "\\u")
                    return false;
                m_pos += 2;
                const int low = hex4();
                // A failed hex4 gives -1, which is below the range and so is refused by the same
                // test.
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out)
                codec::appendUtf8(*out, static_cast<char32_t>(code));
            return true;
        }
        default:
            return false;
        }
        if (out)
            out->push_back(plain);
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

UploadScan scanVoucherUpload(std::string_view body)
{
    UploadScan scan;
    Scanner s(body);
    bool topIsObject = s.peek() == '{';
    bool ok = false;
    if (topIsObject) {
        auto topMember = [&](const std::string &key) {
            if (key != "vouchers" || s.peek() != '[') {
                if (key == "vouchers") {
                    scan.hasVouchers = false; // the last "vouchers" counts, as in a JSON tree
                    scan.vouchers.clear();
                }
                return s.value(1);
            }
            scan.hasVouchers = true;
            scan.vouchers.clear();
            auto element = [&]() {
                RawVoucher voucher;
                // The slice must begin at the element's first character. It ends at its last one,
                // since token methods stop right behind their token.
                s.skipSpace();
                const std::size_t start = s.pos();
                if (s.peek() == '{') {
                    voucher.isObject = true;
                    auto member = [&](const std::string &name) {
                        if (name == "guid") {
                            // With repeated keys the last one counts, so a guid that isn't a
                            // string drops an earlier one that was.
                            if (s.peek() != '"') {
                                voucher.guid.reset();
                                return s.value(3);
                            }
                            std::string guid;
                            if (!s.string(&guid))
                                return false;
                            voucher.guid = std::move(guid);
                            return true;
                        }
                        if (name == "date") {
                            const char c = s.peek();
                            voucher.date.reset();
                            // A date of another type is still valid JSON, so the scan goes on and
                            // only this flag records it. The n can only become null, as value()
                            // checks the whole word.
                            voucher.dateValid = c == '"' || c == 'n';
                            if (c != '"')
                                return s.value(3);
                            std::string date;
                            if (!s.string(&date))
                                return false;
                            voucher.date = std::move(date);
                            return true;
                        }
                        if (name == "alterId") {
                            const char c = s.peek();
                            voucher.alterId = 0;
                            if (c != '-' && (c < '0' || c > '9'))
                                return s.value(3);
                            double v = 0;
                            if (!s.number(&v))
                                return false;
                            // int64 ends near 9.22e18 and casting a larger double is undefined,
                            // hence the bound: 12.9 gives 12, 1e19 gives 0.
                            voucher.alterId = std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<std::int64_t>(v) : 0;
                            return true;
                        }
                        return s.value(3);
                    };
                    if (!s.object(2, &member))
                        return false;
                } else if (!s.value(2)) {
                    // Elements that aren't objects are kept as well, with isObject false, so the
                    // list matches the upload one for one.
                    return false;
                }
                voucher.text = body.substr(start, s.pos() - start);
                scan.vouchers.push_back(std::move(voucher));
                return true;
            };
            return s.array(1, &element);
        };
        ok = s.object(0, &topMember);
    } else {
        ok = s.value(0);
    }
    scan.validJson = ok && s.atEnd();
    // The callbacks fill the result before the end of the body is seen, so an error behind the
    // array, such as a missing brace, has to undo it here.
    if (!scan.validJson || !topIsObject) {
        scan.hasVouchers = false;
        scan.vouchers.clear();
    }
    return scan;
}

} // namespace veltrix::service_sim
