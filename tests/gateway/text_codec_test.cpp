// The codec's own edges. Whole answers through it are checked by the decoding
// tests in tally_xml_test.

#include "core/text_codec.h"

#include <gtest/gtest.h>

#include <string>

using namespace veltrix::codec;
using namespace std::string_literals;

namespace {

struct EncodeRow {
    char32_t cp;
    std::string utf8;
};

// Each change of length is met from both sides: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000. The zero row needs the s suffix, because a string built from a plain pointer would stop
// at the NUL and be empty.
const EncodeRow kEncodeRows[] = {
    {0x00, "\0"s},
    {0x7F, "\x7F"},
    {0x80, "\xC2\x80"},
    {0xE9, "\xC3\xA9"},
    {0x7FF, "\xDF\xBF"},
    {0x800, "\xE0\xA0\x80"},
    {0x939, "\xE0\xA4\xB9"},
    {0xFFFD, "\xEF\xBF\xBD"},
    {0xFFFF, "\xEF\xBF\xBF"},
    {0x10000, "\xF0\x90\x80\x80"},
    {0x1F600, "\xF0\x9F\x98\x80"},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
};

TEST(TextCodec, EncodesAndReadsBackEveryLength)
{
    for (const EncodeRow &row : kEncodeRows) {
        SCOPED_TRACE(static_cast<unsigned>(row.cp));
        // The leading x proves that the bytes are appended and what was there is kept.
        std::string out = "x";
        appendUtf8(out, row.cp);
        EXPECT_EQ(out, "x" + row.utf8);
        EXPECT_EQ(utf8Length(row.cp), row.utf8.size());
        ASSERT_EQ(utf8SequenceLength(row.utf8, 0), row.utf8.size());
        EXPECT_EQ(utf8At(row.utf8, 0, row.utf8.size()), row.cp);
        EXPECT_EQ(firstMalformed(row.utf8), std::string::npos);
    }
}

struct MalformedRow {
    const char *name;
    std::string bytes;
    std::size_t replaced; // bytes one U+FFFD stands for
};

// Two bytes are replaced together in the cut three-byte row because E2 82 could still begin a
// valid character, while E0 80 could not, so there E0 goes alone. The last row is split into two
// literals because A is a hex digit and would otherwise join the \x98 escape.
const MalformedRow kMalformedRows[] = {
    {"lone continuation", "\x80", 1},
    {"overlong two bytes", "\xC0\xAF", 1},
    {"overlong three bytes", "\xE0\x80\x80", 1},
    {"encoded surrogate", "\xED\xA0\x80", 1},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", 1},
    {"no such lead byte", "\xF5\x80\x80\x80", 1},
    {"cut after its lead", "\xC3(", 1},
    {"cut three-byte", "\xE2\x82", 2},
    {"cut four-byte",
     "\xF0\x9F\x98"
     "A",
     3},
};

TEST(TextCodec, MalformedSequencesAreFoundAndMeasured)
{
    for (const MalformedRow &row : kMalformedRows) {
        SCOPED_TRACE(row.name);
        // Ten good bytes in front make the expected offset 10, so an answer counted from anywhere
        // but the start of the text fails.
        const std::string text = "abcdefghij" + row.bytes;
        EXPECT_EQ(utf8SequenceLength(text, 10), 0u);
        EXPECT_EQ(firstMalformed(text), 10u);
        EXPECT_EQ(malformedLength(text, 10), row.replaced);
    }
}

TEST(TextCodec, Utf16leStartsAfterAMarkOrAtTwoPlainCharacters)
{
    EXPECT_EQ(utf16leStart("\xFF\xFE"), 2u);
    EXPECT_EQ(utf16leStart("<\0E\0"s), 0u);
    EXPECT_EQ(utf16leStart("<\0"s), std::string::npos);
    EXPECT_EQ(utf16leStart("<E>"), std::string::npos);
    EXPECT_EQ(utf16leStart("\0<\0E"s), std::string::npos);
    EXPECT_EQ(utf16leToUtf8("\xFF\xFE<\0\xE9\0"s, 2), "<\xC3\xA9");
}

} // namespace
