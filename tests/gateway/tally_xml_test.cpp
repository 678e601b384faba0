/*
 * Exercises the XML layer on strings alone, without sockets: bytes to UTF-8, scrubbing and
 * parsing, reading values from the tree, and building requests. Tables pair named inputs with
 * exact outcomes, and randomised tests compare the decoder and the scrub with slow, plain versions
 * written here. The decoding rows run whole through decodeTally and in pieces through
 * TallyDecoder, so the two must agree. Rejected answers are checked by the sentence in the
 * exception, which messageOf turns into a string. The random seeds are fixed, so a failing round
 * can be repeated.
 */
#include "features/tally/gateway/tally_xml.h"

#include "core/text_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace veltrix;
using namespace veltrix::tally_xml;
using namespace std::string_literals;

namespace {

// Both outcomes become plain strings, so a test can also ask for "(parsed)" where an answer must
// not be refused. The tree itself is dropped.
std::string messageOf(const std::string &text)
{
    try {
        parseTally(text);
    } catch (const TallyException &e) {
        return e.message();
    }
    return "(parsed)";
}

// UTF-16LE bytes of a text given as code units.
std::string utf16Bytes(const std::u16string &units)
{
    std::string bytes;
    // Units are written one by one, without pairing surrogates, so a test can also pass half a
    // pair.
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

const std::string kNotXml = "Tally sent something that is not XML. Check that the port belongs to TallyPrime.";
// U+FFFD in UTF-8, expected in place of what cannot be decoded.
const std::string kFffd = "\xEF\xBF\xBD";

// ---- Answer decoding ----

struct DecodeRow {
    const char *name;
    std::string bytes;
    std::string text;
};

void PrintTo(const DecodeRow &row, std::ostream *os)
{
    *os << row.name;
}

// The number of replacement characters is part of what is checked. A sequence that begins well and
// is cut short gives one for the whole, as E2 82 at the end does; bytes that fit no valid sequence
// give one each, so C0 AF gives two and ED A0 80 three. UTF-16 is recognised without a mark too,
// but the three bytes of "<\0A" stay UTF-8 although the second is zero. The mark is dropped from
// UTF-16 and kept in UTF-8.
const DecodeRow kDecodeRows[] = {
    {"Utf16WithMark", "\xFF\xFE" + utf16Bytes(u"<ENVELOPE/>"), "<ENVELOPE/>"},
    {"Utf16WithoutMark", utf16Bytes(u"<ENVELOPE/>"), "<ENVELOPE/>"},
    {"MarkAlone", "\xFF\xFE", ""},
    {"TwoBytesAreUtf8", "OK", "OK"},
    {"ThreeBytesAreUtf8", "<\0A"s, "<\0A"s},
    {"Utf8", "<A>Caf\xC3\xA9 \xE0\xA4\xB9</A>", "<A>Caf\xC3\xA9 \xE0\xA4\xB9</A>"},
    {"Utf8MarkIsLeftForTheParser", "\xEF\xBB\xBF<A/>", "\xEF\xBB\xBF<A/>"},
    {"Utf16NonAscii", "\xFF\xFE" + utf16Bytes(u"Caf\u00E9 \u0939\u093F"), "Caf\xC3\xA9 \xE0\xA4\xB9\xE0\xA4\xBF"},
    {"SurrogatePairIsOneCharacter", "\xFF\xFE" + utf16Bytes(u"a\U0001F600b"),
     "a\xF0\x9F\x98\x80"
     "b"},
    {"LoneHighSurrogate", "\xFF\xFE" + utf16Bytes(u"a") + "\x3D\xD8" + utf16Bytes(u"b"), "a" + kFffd + "b"},
    {"LoneLowSurrogate", "\xFF\xFE" + utf16Bytes(u"a") + "\x00\xDE"s, "a" + kFffd},
    {"HighSurrogateAtTheEnd", "\xFF\xFE" + utf16Bytes(u"a") + "\x3D\xD8", "a" + kFffd},
    {"TrailingOddByteIgnored", "\xFF\xFE" + utf16Bytes(u"AB") + "C", "AB"},
    {"TrailingOddByteWithoutMark", utf16Bytes(u"<A>") + "\x3E", "<A>"},
    {"NonAsciiBetweenLongAsciiRuns", "\xFF\xFE" + utf16Bytes(std::u16string(37, u'a') + u"\u00E9" + std::u16string(62, u'b')),
     std::string(37, 'a') + "\xC3\xA9" + std::string(62, 'b')},
    {"TruncatedSequence", "A\xC3(B", "A" + kFffd + "(B"},
    {"TruncatedAtTheEnd", "AB\xE2\x82", "AB" + kFffd},
    {"TruncatedFourByteSequence",
     "\xF0\x9F\x98"
     "A",
     kFffd + "A"},
    {"LoneContinuationBytes", "a\x80\x80z", "a" + kFffd + kFffd + "z"},
    {"OverlongForm", "\xC0\xAF", kFffd + kFffd},
    {"EncodedSurrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
    {"BeyondUnicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"FourByteCharacterKept", "x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80"},
};

// Two tests share this fixture, so a row added to the table is tried both whole and cut up.
class DecodeTally : public ::testing::TestWithParam<DecodeRow> { };

TEST_P(DecodeTally, GivesUtf8)
{
    EXPECT_EQ(decodeTally(GetParam().bytes), GetParam().text);
}

// The same answer arriving in pieces, cut at every place (and in pieces of one
// byte), gives the same text.
TEST_P(DecodeTally, InPiecesGivesTheSameText)
{
    const std::string &bytes = GetParam().bytes;
    // The cuts are rising offsets into bytes. Each feed takes the stretch from the previous cut to
    // this one, and what follows the last cut goes in as the final feed.
    const auto inPieces = [&](const std::vector<std::size_t> &cuts) {
        TallyDecoder decoder;
        decoder.expect(bytes.size());
        std::size_t from = 0;
        for (const std::size_t cut : cuts) {
            decoder.feed(std::string_view(bytes).substr(from, cut - from));
            from = cut;
        }
        decoder.feed(std::string_view(bytes).substr(from));
        return decoder.finish();
    };
    // Cuts that coincide, or lie at either end, feed empty pieces, which must change nothing. The
    // work grows with the square of the length: a 2-byte row has 6 pairs of cuts, the 202-byte row
    // 20706, so long rows are costly here.
    for (std::size_t a = 0; a <= bytes.size(); ++a) {
        for (std::size_t b = a; b <= bytes.size(); ++b)
            ASSERT_EQ(inPieces({a, b}), GetParam().text) << "cut at " << a << " and " << b;
    }
    // Starting at 1 gives one cut fewer than there are bytes; the last byte comes from the final
    // feed.
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        everyByte.push_back(i);
    EXPECT_EQ(inPieces(everyByte), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(TallyXml, DecodeTally, ::testing::ValuesIn(kDecodeRows),
                         [](const auto &row) { return std::string(row.param.name); });

// The word-at-a-time paths against a plain one-unit-at-a-time reference.
TEST(TallyXml, Utf16DecodingMatchesAPlainDecoder)
{
    const auto reference = [](const std::u16string &units) {
        std::string out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            char32_t cp = units[i];
            // A high half pairs only with a low half right after it, and ++i then skips that one:
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Any other half becomes U+FFFD.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
            else if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xFFFD;
            codec::appendUtf8(out, cp);
        }
        return out;
    };
    // Holds values on both sides of the points where UTF-8 needs another byte (7F and 80, 7FF and
    // 800), a zero, and high and low halves that form both true pairs and strays when drawn side
    // by side.
    const char16_t pool[] = {u'<',  u'A',   u' ',   u'\t',  0x7F,   0x80,   0xE9,   0x7FF, 0x800,
                             0x939, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0x0100, 0};
    std::mt19937 random(20240401);
    for (int round = 0; round < 500; ++round) {
        std::u16string units;
        // The first 400 rounds have at most 89 units; the last hundred go up to 1999, to exercise
        // long answers.
        const int length = static_cast<int>(random() % (round < 400 ? 90 : 2000));
        const bool mostlyAscii = round % 2 == 0;
        for (int i = 0; i < length; ++i) {
            // Even rounds draw a letter at least seven times in eight, which gives ASCII runs
            // broken here and there. Odd rounds draw from the pool alone, so runs are rare.
            if (mostlyAscii && random() % 8 != 0)
                units += static_cast<char16_t>(u'a' + random() % 26);
            else
                units += pool[random() % std::size(pool)];
        }
        SCOPED_TRACE(round);
        // The mark is needed, since random units, above all short ones, need not be recognised as
        // UTF-16 without it.
        const std::string bytes = "\xFF\xFE" + utf16Bytes(units);
        ASSERT_EQ(decodeTally(bytes), reference(units));
        // And in random pieces, as an answer comes off the network, with its
        // length announced or not (text beyond the first guess grows the buffer).
        TallyDecoder decoder;
        // Every third round, starting with round 0, leaves the length unannounced.
        if (round % 3 != 0)
            decoder.expect(bytes.size());
        for (std::size_t from = 0; from < bytes.size();) {
            // Pieces have 0 to 8 bytes, so they split units and surrogate pairs, and some are
            // empty.
            const std::size_t size = std::min<std::size_t>(bytes.size() - from, random() % 9);
            decoder.feed(std::string_view(bytes).substr(from, size));
            from += size;
        }
        ASSERT_EQ(decoder.finish(), reference(units));
    }
}

// ---- Answer parsing ----

struct RejectRow {
    const char *name;
    std::string text;
    std::string message;
};

void PrintTo(const RejectRow &row, std::ostream *os)
{
    *os << row.name;
}

// These rows fix the order of precedence. A LINEERROR with text wins even under a RESPONSE root; a
// blank one gives way to ERRORMSG. Both have their lines joined by a space, while the text of a
// RESPONSE root keeps its inner line feeds and is trimmed only at the ends. What cannot be parsed,
// the empty answer included, gets the sentence in kNotXml.
const RejectRow kRejectRows[] = {
    {"ResponseRoot", "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>", "Tally: Unknown Request, cannot be processed"},
    {"ResponseRootKeepsLineFeeds", "<RESPONSE>\n  No company\nis open  \n</RESPONSE>", "Tally: No company\nis open"},
    {"ResponseRootWithPrefix", "<t:RESPONSE xmlns:t=\"urn:x\">Busy</t:RESPONSE>", "Tally: Busy"},
    {"LineErrorOverTwoLines",
     "<ENVELOPE><BODY><DATA><LINEERROR>\r\nVoucher totals do not match!\r\nDr: 100 Cr: 90 \r\n</LINEERROR></DATA></BODY></ENVELOPE>",
     "Tally: Voucher totals do not match! Dr: 100 Cr: 90"},
    {"LineErrorBeforeResponseRoot", "<RESPONSE><LINEERROR>Ledger 'X' does not exist!</LINEERROR></RESPONSE>",
     "Tally: Ledger 'X' does not exist!"},
    {"ErrorMsgWhenLineErrorIsEmpty",
     "<ENVELOPE><LINEERROR>  </LINEERROR><ERRORMSG>Could not set 'SVCurrentCompany'</ERRORMSG></ENVELOPE>",
     "Tally: Could not set 'SVCurrentCompany'"},
    {"ErrorMsgJoinsLines", "<ENVELOPE><ERRORMSG>a\nb</ERRORMSG></ENVELOPE>", "Tally: a b"},
    {"HtmlPage", "<html><head><title>Login</title></head><body><p>Router<br></p></body></html>", kNotXml},
    {"PlainText", "TallyPrime Server is Running", kNotXml},
    {"Empty", "", kNotXml},
    {"CutOff", "<ENVELOPE><BODY><DATA>", kNotXml},
};

class ParseTallyRejects : public ::testing::TestWithParam<RejectRow> { };

TEST_P(ParseTallyRejects, WithTheUsersSentence)
{
    EXPECT_EQ(messageOf(GetParam().text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(TallyXml, ParseTallyRejects, ::testing::ValuesIn(kRejectRows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(TallyXml, ErrorReportFoundWhereverItStands)
{
    // Each step moves the tags one byte further, through 40 offsets, so a search that reads in
    // blocks meets them at every position within a block.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        SCOPED_TRACE(pad);
        const std::string filler = "<P>" + std::string(pad + 1, 'x') + "</P>";
        EXPECT_EQ(messageOf("<ENVELOPE>" + filler + "<LINEERROR>e</LINEERROR></ENVELOPE>"), "Tally: e");
        EXPECT_EQ(messageOf("<ENVELOPE>" + filler + "<ERRORMSG>m</ERRORMSG></ENVELOPE>"), "Tally: m");
        // LINEERROR wins although ERRORMSG stands before it: what counts is the kind of element,
        // not its place.
        EXPECT_EQ(messageOf("<ENVELOPE>" + filler + "<ERRORMSG>m</ERRORMSG><LINEERROR>e</LINEERROR></ENVELOPE>"), "Tally: e");
        // As the root, ERRORMSG is reported with the text of the elements inside it.
        EXPECT_EQ(messageOf("<ERRORMSG>" + filler + "</ERRORMSG>"), "Tally: " + std::string(pad + 1, 'x'));
        // These names only resemble the real ones. A search that matched part of a name would
        // refuse a good answer.
        EXPECT_EQ(messageOf("<ENVELOPE>" + filler + "<ERROR>e</ERROR><LINEERRORS>e</LINEERRORS></ENVELOPE>"), "(parsed)");
    }
}

struct CleanRow {
    const char *name;
    std::string text; // inside <ENVELOPE><V>...</V></ENVELOPE>
    std::string value;
};

void PrintTo(const CleanRow &row, std::ostream *os)
{
    *os << row.name;
}

// Tab, line feed and carriage return are the control characters XML 1.0 permits, so their
// references stay. The byte-order mark goes wherever it stands, while EF BC 86, which shares only
// its first byte, is kept.
const CleanRow kCleanRows[] = {
    {"ForbiddenReferenceRemoved", "Cash&#4; Book", "Cash Book"},
    {"EveryForbiddenReferenceRemoved", "a&#0;&#8;&#11;&#12;&#14;&#19;&#20;&#29;&#31;b", "ab"},
    {"TabKept", "a&#9;b", "a\tb"},
    {"LineBreaksKept", "a&#13;&#10;b", "a\r\nb"},
    {"SpaceReferenceKept", "a&#32;b", "a b"},
    {"NotReReadAfterRemoval", "&&#4;#38;", "&"}, // leaves &#38;, which the parser reads
    {"ByteOrderMarksRemoved", "\xEF\xBB\xBFx\xEF\xBB\xBFy", "xy"},
    {"OtherCharactersOfThatBlockKept", "\xEF\xBC\x86", "\xEF\xBC\x86"},
    {"EntitiesDecoded", "A &amp; B &lt;C&gt;", "A & B <C>"},
};

class ParseTallyCleans : public ::testing::TestWithParam<CleanRow> { };

TEST_P(ParseTallyCleans, WhatXmlForbids)
{
    const TallyDocument document = parseTally("<ENVELOPE><V>" + GetParam().text + "</V></ENVELOPE>");
    // detail::text trims both ends, so a row about white space needs other characters around it,
    // as in a&#9;b.
    EXPECT_EQ(detail::text(document.root(), "V"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(TallyXml, ParseTallyCleans, ::testing::ValuesIn(kCleanRows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(TallyXml, ForbiddenReferenceInsideAnAttributeIsRemovedToo)
{
    // The leading mark is the one decodeTally leaves in UTF-8 text, so the parser has to cope with
    // it here.
    const TallyDocument document = parseTally("\xEF\xBB\xBF<ENVELOPE><LEDGER NAME=\"Petty&#4; Cash\"/></ENVELOPE>");
    EXPECT_EQ(detail::name(document.root().child("LEDGER")), "Petty Cash");
}

// The in-place scrub against the regular expression it stands for.
TEST(TallyXml, ScrubMatchesTheRegularExpression)
{
    // Covers 0 to 8, 11, 12 and 14 to 31, written without leading zeros. So &#08; is left alone,
    // as are 9, 10 and 13.
    const std::regex forbidden("&#(?:[0-8]|1[1-2]|1[4-9]|2\\d|3[01]);");
    // Many pieces are near misses or fragments that can join up: & followed by #4; makes a
    // complete reference, which has to be removed just like one that came whole.
    const char *const pieces[] = {"&#4;",
                                  "&#9;",
                                  "&#10;",
                                  "&#13;",
                                  "&#31;",
                                  "&#32;",
                                  "&#08;",
                                  "&#123;",
                                  "&#1",
                                  "&#",
                                  "&amp;",
                                  "&",
                                  "#4;",
                                  "a",
                                  "\xEF\xBB\xBF",
                                  "\xEF\xBC\x86",
                                  " ",
                                  "&#19;&#",
                                  "plain text of some length"}; // puts the rest anywhere in a scanned block
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string inner;
        const int count = static_cast<int>(random() % (round < 200 ? 12 : 40));
        for (int i = 0; i < count; ++i)
            inner += pieces[random() % std::size(pieces)];
        // One pass over the references, then the marks. The order matters: &, a mark and #4; in a
        // row leave &#4; in the expected text, because the expression is not run again.
        std::string expected = std::regex_replace(inner, forbidden, "");
        for (std::size_t at; (at = expected.find("\xEF\xBB\xBF")) != std::string::npos;)
            expected.erase(at, 3);
        // Compared through the parser, which reads what the scrub leaves.
        pugi::xml_document reference;
        // pugixml reads a bare & as text, so the random fragments still load.
        ASSERT_TRUE(reference.load_string(("<V>" + expected + "</V>").c_str()));
        SCOPED_TRACE(inner);
        const TallyDocument document = parseTally("<ENVELOPE><V>" + inner + "</V></ENVELOPE>");
        // The reference value is trimmed too, because detail::text trims its result and the text
        // may begin or end with a space.
        ASSERT_EQ(detail::text(document.root(), "V"), std::string(detail::trim(reference.child("V").child_value())));
    }
}

// ---- Text helpers ----

TEST(TallyXml, TextJoinsEveryTextAndCdataOfTheFirstDirectChild)
{
    // The first NAME is three pieces, " Acme ", "& <Co>" and " Ltd ", joined as they stand.
    // ADDRESS mixes its own text with that of nested elements in document order, and the comment
    // between them adds nothing.
    const TallyDocument document = parseTally("<ENVELOPE><NAME> Acme <![CDATA[& <Co>]]> Ltd </NAME><NAME>second</NAME>"
                                              "<ADDRESS>a<LINE>b</LINE><!-- note -->c<LINE><![CDATA[d]]></LINE></ADDRESS>"
                                              "<DEEP><GUID>not direct</GUID></DEEP><EMPTY/></ENVELOPE>");
    const pugi::xml_node root = document.root();
    EXPECT_EQ(detail::text(root, "NAME"), "Acme & <Co> Ltd");
    EXPECT_EQ(detail::text(root, "ADDRESS"), "abcd");
    // A GUID exists, but one level down inside DEEP, so it does not count. An absent element and
    // an empty one both give an empty string.
    EXPECT_EQ(detail::text(root, "GUID"), "");
    EXPECT_EQ(detail::text(root, "EMPTY"), "");
    EXPECT_EQ(detail::text(root, "MISSING"), "");
    // innerText joins in the same way but keeps the outer spaces; the trimming belongs to
    // detail::text.
    EXPECT_EQ(detail::innerText(root.child("NAME")), " Acme & <Co> Ltd ");
}

TEST(TallyXml, NamePrefersTheAttribute)
{
    // The second C has an attribute of spaces only, which counts as no name, so the child element
    // is used. With neither, the name is empty.
    const TallyDocument document = parseTally("<ENVELOPE><C NAME=\" Acme \"><NAME>Child</NAME></C><C NAME=\"  \"><NAME> Child </NAME></C>"
                                              "<C><NAME>Only child</NAME></C><C/></ENVELOPE>");
    std::vector<std::string> names;
    for (const pugi::xml_node c : document.root().children("C"))
        names.push_back(detail::name(c));
    EXPECT_EQ(names, (std::vector<std::string>{"Acme", "Child", "Only child", ""}));
}

TEST(TallyXml, TrimTakesUnicodeSpaces)
{
    // C2 A0 is the no-break space and E3 80 80 the ideographic space. Spaces inside the text stay.
    EXPECT_EQ(detail::trim("\xC2\xA0\t x y \xE3\x80\x80\r\n"), "x y");
    // The literal is split because a would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(detail::trim("\xEF\xBB\xBF"
                           "a"),
              "a");
    EXPECT_EQ(detail::trim("\xE0\xA4\xB9"), "\xE0\xA4\xB9");
    EXPECT_EQ(detail::trim("  "), "");
}

TEST(TallyXml, EscapeReplacesInOrderAndLeavesTheApostrophe)
{
    EXPECT_EQ(esc("A & B <C> \"D\" 'E'"), "A &amp; B &lt;C&gt; &quot;D&quot; 'E'");
    // Text that is already escaped is escaped again, so a value must pass through esc exactly
    // once.
    EXPECT_EQ(esc("&lt;"), "&amp;lt;");
}

TEST(TallyXml, EscapeDropsTheControlCharactersXmlForbids)
{
    // U+0004 and U+0007 from a narration would make the request not XML at all.
    EXPECT_EQ(esc("Paid\x04 in cash\x07"), "Paid in cash");
    // The length is given because the text holds a zero byte, where a plain C string would end.
    EXPECT_EQ(esc(std::string("a\0b\x1f\x0b\x0c", 6)), "ab");
    EXPECT_EQ(esc("line\tone\r\nline two"), "line\tone\r\nline two");
    EXPECT_EQ(esc("\xE2\x82\xB9 100 \x7F"), "\xE2\x82\xB9 100 \x7F") << "beyond C0, nothing is dropped";
}

TEST(TallyXml, Dates)
{
    EXPECT_EQ(tallyDate("2024-04-01"), "20240401");
    EXPECT_EQ(isoFromTally("20240401"), "2024-04-01");
    EXPECT_EQ(isoFromTally(" 20230401\n"), "2023-04-01");
    EXPECT_EQ(isoFromTally("20241399"), "2024-13-99"); // no calendar check
    // After trimming, nothing but eight digits is accepted: these have seven or nine characters,
    // hyphens, or a letter at the end.
    for (const char *bad : {"", "2024041", "202404011", "2024-04-01", "2024040a", "1-Apr-2024"})
        EXPECT_EQ(isoFromTally(bad), std::nullopt) << bad;
}

// ---- Probes ----

TEST(TallyXml, CompaniesFromTheProbeAnswer)
{
    // Each company covers different gaps. Acme has no GUID and a count that is not a number; the
    // second has an empty BOOKSFROM but a STARTINGFROM; the third has a blank name; Chola has two
    // unreadable dates and a fraction; Nested sits inside a GROUP.
    const TallyDocument document = parseTally(
        "<ENVELOPE><BODY><DATA><COLLECTION>"
        "<COMPANY NAME=\"Acme\"><BOOKSFROM>20240401</BOOKSFROM><ALTMSTID> 42 </ALTMSTID><ALTVCHID>abc</ALTVCHID></COMPANY>"
        "<COMPANY><NAME>Bharat &amp; Co</NAME><GUID>guid-b</GUID><BOOKSFROM></BOOKSFROM>"
        "<STARTINGFROM>20230401</STARTINGFROM><DESTINATION> C:\\Data\\10001 </DESTINATION>"
        "<ALTMSTID>7</ALTMSTID><ALTVCHID>99999999999</ALTVCHID></COMPANY>"
        "<COMPANY NAME=\" \"><GUID>skipped</GUID></COMPANY>"
        "<COMPANY NAME=\"Chola\"><BOOKSFROM>1-Apr-2024</BOOKSFROM><STARTINGFROM>x</STARTINGFROM>"
        "<DESTINATION></DESTINATION><ALTMSTID>1.5</ALTMSTID><ALTVCHID>-3</ALTVCHID></COMPANY>"
        "<GROUP><COMPANY NAME=\"Nested\"/></GROUP>"
        "</COLLECTION></DATA></BODY></ENVELOPE>");
    // The name stands in for a missing GUID, and STARTINGFROM for an empty BOOKSFROM. Numbers that
    // are not whole become 0, so 1.5 does not turn into 1, while -3 is kept and 99999999999 needs
    // more than 32 bits. The company with the blank name is left out, and the nested one is found.
    const std::vector<TallyCompanyInfo> expected{
        {"Acme", "Acme", "2024-04-01", std::nullopt, 42, 0},
        {"Bharat & Co", "guid-b", "2023-04-01", "C:\\Data\\10001", 7, 99999999999},
        {"Chola", "Chola", std::nullopt, std::nullopt, 0, -3},
        {"Nested", "Nested", std::nullopt, std::nullopt, 0, 0},
    };
    EXPECT_EQ(parseCompanies(document), expected);
}

TEST(TallyXml, ReleaseFromTheProbeAnswer)
{
    const auto release = [](const std::string &xml) { return parseVersion(parseTally(xml)); };
    EXPECT_EQ(release("<ENVELOPE><KIVINFOOBJ><KIVRELEASE>\n 5.0 </KIVRELEASE></KIVINFOOBJ></ENVELOPE>"), "TallyPrime 5.0");
    // The CDATA part belongs to the release, and the second KIVRELEASE is ignored.
    EXPECT_EQ(release("<ENVELOPE><KIVRELEASE>4.1<![CDATA[ (Gold)]]></KIVRELEASE><KIVRELEASE>9</KIVRELEASE></ENVELOPE>"),
              "TallyPrime 4.1 (Gold)");
    EXPECT_EQ(release("<ENVELOPE><KIVRELEASE></KIVRELEASE></ENVELOPE>"), std::nullopt);
    EXPECT_EQ(release("<ENVELOPE><KIVRELEASE>  </KIVRELEASE></ENVELOPE>"), std::nullopt);
    EXPECT_EQ(release("<ENVELOPE/>"), std::nullopt);
}

// ---- Requests ----

TEST(TallyXml, CollectionRequestWithCompanyAndDates)
{
    // The whole text is compared, so the order of the elements is fixed too. The collection's name
    // appears both in ID and on the COLLECTION that defines it. The company is escaped and the
    // dates lose their hyphens. Without alteredAfter there is no FILTER.
    const std::string request = collectionRequest({"GUID", "ALTERID", "DATE"}, "KivVoucherIds", "Voucher",
                                                  {.company = "A & B \"Traders\"", .from = "2023-04-01", .to = "2025-12-31"});
    EXPECT_EQ(request, "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
                       "<ID>KivVoucherIds</ID></HEADER><BODY><DESC><STATICVARIABLES>"
                       "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>A &amp; B &quot;Traders&quot;</SVCURRENTCOMPANY>"
                       "<SVFROMDATE TYPE=\"Date\">20230401</SVFROMDATE><SVTODATE TYPE=\"Date\">20251231</SVTODATE>"
                       "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"KivVoucherIds\" ISMODIFY=\"No\">"
                       "<TYPE>Voucher</TYPE><FETCH>GUID, ALTERID, DATE</FETCH></COLLECTION>"
                       "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

TEST(TallyXml, CollectionRequestAlteredAfter)
{
    // FILTER refers by name to the formula in the SYSTEM element, so the two go together. The
    // comparison is strict: an entry with AlterID 1234 is left out and 1235 comes. Without dates,
    // both date variables are absent.
    const std::string request = collectionRequest({"NAME"}, "KivLedgers", "Ledger",
                                                  {.company = "Acme", .alteredAfter = 1234});
    EXPECT_EQ(request, "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
                       "<ID>KivLedgers</ID></HEADER><BODY><DESC><STATICVARIABLES>"
                       "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>Acme</SVCURRENTCOMPANY>"
                       "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"KivLedgers\" ISMODIFY=\"No\">"
                       "<TYPE>Ledger</TYPE><FETCH>NAME</FETCH><FILTER>KivChanged</FILTER></COLLECTION>"
                       "<SYSTEM TYPE=\"Formulae\" NAME=\"KivChanged\">$AlterID &gt; 1234</SYSTEM>"
                       "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

TEST(TallyXml, ProbeRequests)
{
    // No company is given, so SVCURRENTCOMPANY is left out altogether and not sent empty.
    EXPECT_EQ(companiesRequest(),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
              "<ID>KivCompanies</ID></HEADER><BODY><DESC><STATICVARIABLES>"
              "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL><TDLMESSAGE>"
              "<COLLECTION NAME=\"KivCompanies\" ISMODIFY=\"No\"><TYPE>Company</TYPE>"
              "<FETCH>NAME, GUID, BOOKSFROM, STARTINGFROM, DESTINATION, ALTMSTID, ALTVCHID</FETCH></COLLECTION>"
              "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
    // OBJECTS names the object defined just after the collection. Its formula KivRelease
    // corresponds to the KIVRELEASE element that parseVersion reads, so the two names must change
    // together.
    EXPECT_EQ(versionRequest(),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
              "<ID>KivInfo</ID></HEADER><BODY><DESC><STATICVARIABLES>"
              "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL><TDLMESSAGE>"
              "<COLLECTION NAME=\"KivInfo\" ISMODIFY=\"No\"><OBJECTS>KivInfoObj</OBJECTS></COLLECTION>"
              "<OBJECT NAME=\"KivInfoObj\"><LOCALFORMULA>KivRelease : @@VersionReleaseString</LOCALFORMULA></OBJECT>"
              "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

} // namespace
