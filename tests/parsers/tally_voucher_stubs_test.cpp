// The stubs read as the answer arrives equal the stubs read from the whole
// answer's tree, for every way of cutting the answer into pieces; what the
// streaming reader leaves to the tree it says so, and never answers otherwise.

#include "features/tally/gateway/tally_voucher_parsers.h"
#include "features/tally/gateway/tally_voucher_stubs.h"
#include "tally_answer.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace veltrix;
using namespace veltrix::tally_xml;
using veltrix::test::utf16leWithBom;

namespace {

using StubTuple = std::tuple<std::string, std::int64_t, std::optional<std::string>>;

// Tuples have the comparison that the assertions need, so both readers' results pass through here
// before they are compared.
std::vector<StubTuple> tuples(const std::vector<TallyVoucherStub> &stubs)
{
    std::vector<StubTuple> out;
    for (const TallyVoucherStub &stub : stubs)
        out.emplace_back(stub.guid, stub.alterId, stub.date);
    return out;
}

// The tree's reading, or nullopt when the answer is refused as a whole.
std::optional<std::vector<StubTuple>> treeStubs(const std::string &bytes)
{
    // Only a TallyException counts as a refusal. Anything else thrown while decoding or parsing
    // escapes and fails the test.
    try {
        return tuples(parseVoucherStubs(parseTally(decodeTally(bytes))));
    } catch (const TallyException &) {
        return std::nullopt;
    }
}

// The reader is told the total size first, then fed the pieces in order, and asked for its result
// once at the end. An empty result means that it leaves the answer to the tree. The piece size
// must not be zero, or the loop would never advance.
std::optional<std::vector<StubTuple>> streamedStubs(const std::string &bytes, std::size_t piece)
{
    VoucherStubReader reader;
    reader.expect(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        reader.feed(std::string_view(bytes).substr(at, piece));
    const auto stubs = reader.finish();
    if (!stubs)
        return std::nullopt;
    return tuples(stubs->records());
}

// The VOUCHER element under CMPINFO holds a count and has no GUID. It stands in every answer built
// here, so both readers have to pass over it without making a stub.
std::string envelope(const std::string &collection)
{
    return "<ENVELOPE><HEADER><VERSION>1</VERSION></HEADER><BODY><DESC><CMPINFO><VOUCHER>3</VOUCHER></CMPINFO>"
           "</DESC><DATA><COLLECTION>"
           + collection + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Nothing is escaped, which lets the rows put entities, comments and elements inside a field. The
// attributes must bring their own leading space.
std::string stub(const std::string &guid, const std::string &alterId, const std::string &date,
                 const std::string &attributes = R"( REMOTEID="r" VCHTYPE="Sales" ACTION="Create")")
{
    return "<VOUCHER" + attributes + "><GUID>" + guid + "</GUID><ALTERID>" + alterId + "</ALTERID><DATE>" + date
           + "</DATE></VOUCHER>";
}

// One answer and whether the streaming reader is expected to read it by itself. The stubs are not
// listed, because the tree's reading is the expected value.
struct Row {
    const char *name;
    std::string xml;
    bool streamed; // read without the tree (else: left to it)
};

// The rows marked false mix broken answers with ones that are merely left to the tree, such as a
// numeric reference in a field. CutOff keeps 150 characters, which ends inside the first stub's
// start tag. NulByte gives its length of 4 explicitly, because a string made from the bare literal
// would stop at the zero byte.
const Row kRows[] = {
    {"Plain", envelope(stub("g-1", "7", "20240401") + stub("g-2", " 12 ", "2024-4-1") + stub(" ", "1", "20240101")), true},
    {"DeclarationAndSpaces", "<?xml version=\"1.0\"?>\r\n" + envelope(stub("g-1", "1", "20240401")) + "\r\n", true},
    {"EntitiesAndLineEnds", envelope(stub("a&amp;b&lt;c\r\nd\re", "+5", "\n20240401\r\n")), true},
    {"AttributesWithQuotesAndMarkup", envelope(stub("g-1", "1", "20240401", R"( A='x"y' B="p>q" C = "1")")), true},
    {"FieldsOnlyFirstAndOnlyDirect",
     envelope("<VOUCHER><X><GUID>inner</GUID></X><GUID>g-1</GUID><GUID>g-2</GUID><DATE/><DATE>20240401</DATE>"
              "<ALTERID>x</ALTERID></VOUCHER>"),
     true},
    {"EmptyAndSelfClosingVouchers", envelope("<VOUCHER/><VOUCHER></VOUCHER>" + stub("g-1", "1", "20240401")), true},
    {"CommentsAndSectionsOutsideFields",
     envelope("<!-- a <VOUCHER> in a comment -->" + stub("g-1", "1", "20240401")
              + "<X><![CDATA[<VOUCHER><GUID>no</GUID></VOUCHER>]]></X>"),
     true},
    {"ForbiddenReferencesAndBomsRemoved",
     envelope("<VOU&#4;CHER><GUID>g&#31;-1\xEF\xBB\xBF</GUID><ALTERID>1&#8;2</ALTERID><DATE>2024&#11;0401</DATE>"
              "</VOUCHER>"),
     true},
    {"UnicodeText", envelope(stub("g-\xE2\x82\xB9-\xF0\x9F\x98\x80", "1", "20240401", " VCHTYPE=\"\xE0\xA4\xAC\"")), true},
    {"NumericReferenceInField", envelope(stub("g&#65;1", "1", "20240401")), false},
    {"UnknownEntityInField", envelope(stub("g&nbsp;1", "1", "20240401")), false},
    {"CdataInField", envelope(stub("<![CDATA[g-1]]>", "1", "20240401")), false},
    {"CommentInField", envelope(stub("g<!-- -->-1", "1", "20240401")), false},
    {"ElementInField", envelope(stub("g<B>x</B>-1", "1", "20240401")), false},
    {"VoucherInsideVoucher", envelope("<VOUCHER><GUID>g-1</GUID><X>" + stub("g-2", "1", "20240401") + "</X></VOUCHER>"), false},
    {"LineError", envelope("<LINEERROR>Could not find company</LINEERROR>"), false},
    {"EmptyLineError", envelope("<LINEERROR> </LINEERROR>" + stub("g-1", "1", "20240401")), false},
    {"ErrorMessage", envelope("<ERRORMSG>Bad</ERRORMSG>"), false},
    {"ErrorSpelledWithAReference", envelope("<LINE&#4;ERROR>Bad</LINEERROR>"), false},
    {"ResponseRoot", "<RESPONSE>Unknown request</RESPONSE>", false},
    {"MismatchedEnd", "<ENVELOPE><VOUCHER><GUID>g</GUID></VOUCHR></ENVELOPE>", false},
    {"CutOff", envelope(stub("g-1", "1", "20240401")).substr(0, 150), false},
    {"TextOutsideRoot", "x" + envelope(stub("g-1", "1", "20240401")), false},
    {"SecondRoot", envelope(stub("g-1", "1", "20240401")) + "<X/>", false},
    {"Doctype", "<!DOCTYPE x>" + envelope(stub("g-1", "1", "20240401")), false},
    {"NotXml", "Running", false},
    {"Empty", "", false},
    {"NulByte", envelope(stub(std::string("g\0-1", 4), "1", "20240401")), false},
    {"LessThanInAttribute", envelope(stub("g-1", "1", "20240401", " A=\"<\"")), false},
    {"AttributesWithoutSpace", envelope(stub("g-1", "1", "20240401", " A=\"1\"B=\"2\"")), false},
};

class VoucherStubStreaming : public ::testing::TestWithParam<Row> { };

// Each answer is read in two encodings and six piece sizes, and the outcome must not depend on
// either. If the reader declines, the tree's result is not looked at, since it may be a refusal or
// a proper list.
TEST_P(VoucherStubStreaming, EqualsTheTreeOrLeavesTheAnswerToIt)
{
    const Row &row = GetParam();
    for (const std::string &bytes : {utf16leWithBom(row.xml), row.xml}) {
        // Used only for the trace text. It recognises UTF-16 by the first byte of the byte order
        // mark.
        const bool utf16 = bytes.size() > 1 && bytes[0] == '\xFF';
        const auto tree = treeStubs(bytes);
        // Odd sizes cut through UTF-16 units, and single bytes also split multi-byte characters,
        // line ends and tags. The last size delivers everything at once, and its + 1 keeps the
        // step above zero for the empty answer.
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{9}, std::size_t{64}, bytes.size() + 1}) {
            SCOPED_TRACE((utf16 ? "UTF-16, pieces of " : "UTF-8, pieces of ") + std::to_string(piece));
            const auto streamed = streamedStubs(bytes, piece);
            EXPECT_EQ(streamed.has_value(), row.streamed);
            if (streamed) {
                // A stream that succeeds where the tree refuses would accept a broken answer, so
                // this is checked before the two lists are compared.
                ASSERT_TRUE(tree.has_value()) << "streamed an answer that the tree refuses";
                EXPECT_EQ(*streamed, *tree);
            }
        }
    }
}

// The row names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Answers, VoucherStubStreaming, ::testing::ValuesIn(kRows),
                         [](const auto &row) { return std::string(row.param.name); });

// The values are written out here, so a mistake shared by both readers would show, which comparing
// them with each other cannot do. A date needs eight digits but is not checked against a calendar:
// 00000000 becomes 0000-00-00, while 2024-4-1 gives none. A missing ALTERID and one that is not a
// number both give 0.
TEST(VoucherStubStreaming, ReadsEachFieldAsTheParsersDo)
{
    const auto streamed = streamedStubs(
        utf16leWithBom(envelope(stub("g-1", " 7 ", "20240401") + stub("a&amp;b", "x", "2024-4-1")
                                + "<VOUCHER><GUID>g&#4;-3</GUID><DATE>00000000</DATE></VOUCHER>")),
        7);
    ASSERT_TRUE(streamed.has_value());
    EXPECT_EQ(*streamed,
              (std::vector<StubTuple>{{"g-1", 7, "2024-04-01"}, {"a&b", 0, std::nullopt}, {"g-3", 0, "0000-00-00"}}));
}

// Long runs of one kind, arriving in small pieces: the reader's work stays a
// small multiple of the answer's size however long the run (searching the
// whole kept text again with every piece made a 128 MB run take 87 s), and it
// still reads what the tree reads.
struct LongRun {
    const char *name;
    // A function and not a finished text, so the megabytes are built only when a test asks for
    // them. The lambdas must stay without captures to convert to this pointer.
    std::string (*xml)(std::size_t length);
};

// Adds whole units until the length is reached, so the result can be longer by less than one unit:
// a unit of 3 with length 4 gives 6. An empty unit would loop forever.
std::string repeated(std::string_view unit, std::size_t length)
{
    std::string text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    return text;
}

// Each row stretches a different part of an answer, and each must be one that the reader handles
// without the tree, since the test fails if it declines.
const LongRun kLongRuns[] =
    {
        {"TextBetweenElements",
         [](std::size_t n) {
    return envelope(stub("g-1", "1", "20240401") + "<X>" + repeated("x", n) + "</X>" + stub("g-2", "2", "20240402"));
         }},
        {"TextInAField", [](std::size_t n) { return envelope(stub(repeated("g", n), "1", "20240401")); }},
        // Entities and line ends everywhere, so that pieces cut through them.
        {"EntitiesAndLineEndsInAField",
         [](std::size_t n) {
    return envelope(stub(repeated("a&amp;b&quot;\r\nc\r", n), "1", "20240401"));
         }},
              {"SpaceOutsideTheRoot",
               [](std::size_t n) {
    return repeated("\r\n ", n) + envelope(stub("g-1", "1", "20240401"));
               }},
    {"Comment", [](std::size_t n) { return envelope("<!--" + repeated("c", n) + "-->" + stub("g-1", "1", "20240401")); }},
    {"CdataSection",
     [](std::size_t n) { return envelope("<X><![CDATA[" + repeated("d", n) + "]]></X>" + stub("g-1", "1", "20240401")); }},
    {"Attribute", [](std::size_t n) { return envelope(stub("g-1", "1", "20240401", " A=\"" + repeated("a", n) + "\"")); }},
    };

class VoucherStubLongRun : public ::testing::TestWithParam<LongRun> { };

// A run of 4 MiB arrives in about a thousand pieces. Reading the kept text again for each piece
// would examine it hundreds of times over.
TEST_P(VoucherStubLongRun, IsReadInLinearTime)
{
    const std::string bytes = GetParam().xml(std::size_t{4} << 20);
    constexpr std::size_t kPiece = 4096;
    VoucherStubReader reader;
    reader.expect(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
        reader.feed(std::string_view(bytes).substr(at, kPiece));
    // Counts bytes and not seconds, so the result does not depend on the machine. It is taken
    // before finish, so it covers the work done while feeding.
    EXPECT_LE(reader.bytesExamined(), 3 * bytes.size());
    const auto stubs = reader.finish();
    ASSERT_TRUE(stubs.has_value()) << "left to the tree";
    // The right side is an optional, so a refusal by the tree also fails this comparison.
    EXPECT_EQ(tuples(stubs->records()), treeStubs(bytes));
}

INSTANTIATE_TEST_SUITE_P(Answers, VoucherStubLongRun, ::testing::ValuesIn(kLongRuns),
                         [](const auto &row) { return std::string(row.param.name); });

// The values lie at the edges of what a stub can hold: an empty GUID, a negative number, one
// beyond 32 bits, and an absent date beside 0000-00-00, which must stay distinct.
TEST(VoucherStubList, KeepsEveryStubAsItWasGiven)
{
    const std::vector<TallyVoucherStub> stubs = {
        {"a", 1, "2024-04-01"}, {"", -5, std::nullopt}, {"\xE2\x82\xB9", 9000000000, "9999-12-31"}, {"b", 0, "0000-00-00"}};
    const TallyVoucherStubList list = TallyVoucherStubList::of(stubs);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(tuples(list.records()), tuples(stubs));
    // The GUID before it is empty and this one takes three bytes for one character, so a wrong
    // offset would show here.
    EXPECT_EQ(list.guid(2), "\xE2\x82\xB9");
}

} // namespace
