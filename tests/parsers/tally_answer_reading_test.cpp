// Reading a large answer in one go (parseTallyAnswer) and as it arrives
// (TallyDecoder::finishDocument) against the plain way (decodeTally, then
// parseTally): same document, same errors, also where the removed references,
// byte-order marks and error elements straddle the stretches and pieces that
// are decoded and checked together.

#include "features/tally/gateway/tally_xml.h"
#include "tally_answer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace veltrix;
using namespace veltrix::tally_xml;

namespace {

// The parsed document as text, or the error it raised.
std::string outcome(const std::function<TallyDocument()> &read)
{
    try {
        const TallyDocument document = read();
        std::ostringstream out;
        document.document().print(out, "", pugi::format_raw);
        return out.str();
    } catch (const TallyException &e) {
        return std::string("error: ") + e.what();
    }
}

// Returns the outcome, for the caller to check what kind it was.
std::string expectSameReading(const std::string &bytes, const std::string &name)
{
    const std::string plain = outcome([&] { return parseTally(decodeTally(std::string_view(bytes))); });
    const std::string inPlace = outcome([&] { return parseTally(decodeTally(std::string(bytes))); });
    const std::string oneGo = outcome([&] { return parseTallyAnswer(bytes); });
    EXPECT_EQ(inPlace, plain) << name;
    EXPECT_EQ(oneGo, plain) << name;
    // Short stretches put their boundaries everywhere.
    for (const std::size_t stretch : {32, 33, 47, 100, 4096})
        EXPECT_EQ(outcome([&] { return detail::parseTallyAnswerInStretches(bytes, stretch); }), plain)
            << name << ", stretch " << stretch;
    // As TallyClient reads: decoded and checked piece by piece as it arrives.
    for (const std::size_t piece : {1, 7, 64, 4097}) {
        EXPECT_EQ(outcome([&] {
                      TallyDecoder decoder;
                      decoder.expect(bytes.size());
                      for (std::size_t at = 0; at < bytes.size(); at += piece)
                          decoder.feed(std::string_view(bytes).substr(at, piece));
                      return decoder.finishDocument();
                  }),
                  plain)
            << name << ", pieces of " << piece;
    }
    return plain;
}

std::string utf16le(const std::string &utf8, bool withMark)
{
    std::string bytes = test::utf16leWithBom(utf8);
    return withMark ? bytes : bytes.substr(2);
}

} // namespace

TEST(TallyAnswerReading, OneGoReadsLikeDecodeThenParse)
{
    // Whole elements, so that the answers are XML once scrubbed.
    const std::vector<std::string> pieces = {
        "<A>x</A>",
        "<B K=\"v\">text &amp; more</B>",
        "<C>&#4;a&#9;b&#31;c&#32;</C>",
        "<D>\uFEFF\u20B9</D>",
        "<E>\U0001F600</E>",
        "<F/>",
        "<G>&#12;&#1</G>",
        "<H>\uFEFF</H>",
        "x",
    };
    const std::vector<std::string> reports = {
        "<LINE&#4;ERROR>joined</LINEERROR>",
        "<LINEERROR>line\nbroken</LINEERROR>",
        "<ERR\uFEFFORMSG>m</ERRORMSG>",
        "<LINEERROR> </LINEERROR>",
    };
    std::mt19937 random(11);
    int documents = 0;
    int errors = 0;
    for (int round = 0; round < 24; ++round) {
        std::string text = "<ENVELOPE>";
        // Up to a hundred kilobytes: several stretches of decoding and scrubbing.
        const std::size_t size = 1000 + random() % 100000;
        // Every fourth answer reports an error somewhere.
        std::size_t reportAt = round % 4 == 0 ? random() % size : std::string::npos;
        while (text.size() < size) {
            text += pieces[random() % pieces.size()];
            if (text.size() >= reportAt) {
                text += reports[random() % (reports.size() - 1)];
                reportAt = std::string::npos;
            }
            if (round % 4 == 0 && random() % 2000 == 0)
                text += reports[random() % reports.size()];
        }
        text += "</ENVELOPE>";
        const std::string result = expectSameReading(utf16le(text, round % 2 == 0), "round " + std::to_string(round));
        (result.starts_with("error: Tally: ") ? errors : documents) += 1;
    }
    EXPECT_GT(documents, 12);
    EXPECT_GT(errors, 2);
}

TEST(TallyAnswerReading, TextThatOutgrowsItsBufferMovesToANewOne)
{
    // Characters that take three bytes in UTF-8 and two in UTF-16 outrun the
    // room won by ASCII: at once, and after several stretches.
    const std::string early = "<R>" + std::string(200, 'a') + "</R>";
    std::string atOnce = "<R>";
    for (int i = 0; i < 3000; ++i)
        atOnce += i % 50 == 0 ? "&#4;" : "\u20B9";
    atOnce += "</R>";
    std::string later = "<R><S>" + std::string(100000, 'a') + "&#4;</S><T>";
    for (int i = 0; i < 120000; ++i)
        later += i % 1000 == 0 ? "&#5;\uFEFF" : "\u20B9";
    later += "</T></R>";
    for (const auto &[name, text] : {std::pair{"ascii", early}, std::pair{"at once", atOnce}, std::pair{"later", later}}) {
        EXPECT_FALSE(expectSameReading(utf16le(text, true), name).starts_with("error")) << name;
        EXPECT_FALSE(expectSameReading(utf16le(text, false), std::string(name) + " without mark").starts_with("error"));
    }
    // UTF-8 answers take the plain way.
    expectSameReading(later, "utf-8");
    expectSameReading("<R>\xC3(</R>", "malformed utf-8");
}
