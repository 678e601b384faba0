#include "upload_scan.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace veltrix::service_sim {
namespace {

// The scanner must refuse exactly what a JSON parser refuses: a body it let through
// would be stored and then fail every later read.
TEST(UploadScanTest, AgreesWithAJsonParserOnWhatIsJson)
{
    const std::string rows[] = {
        R"({"vouchers": []})",
        R"( {"vouchers": [{"guid": "a"}], "extra": [1, -2.5e3, true, false, null, {"x": "\u00e9\ud83d\ude00"}]} )",
        R"({"vouchers": [{"guid": "a"},]})", // trailing comma
        R"({"vouchers": [{"guid": "a"}]} x)", // trailing garbage
        R"({"vouchers": [{"guid": "a}]})", // unterminated string
        R"({"vouchers": [{"guid": "a", "alterId": 01}]})", // leading zero
        R"({"vouchers": [{"guid": "a", "alterId": 1.}]})",
        R"({"vouchers": [{"guid": "a", "alterId": -}]})",
        R"({"vouchers": [{"guid": "\ud800"}]})", // lone high surrogate
        R"({"vouchers": [{"guid": "\udc00"}]})", // lone low surrogate
        R"({"vouchers": [{"guid": "\x"}]})", // unknown escape
        "{\"vouchers\": [{\"guid\": \"a\tb\"}]}", // raw control character
        "{\"vouchers\": [{\"guid\": \"\xC3\x28\"}]}", // broken UTF-8
        "{\"vouchers\": [{\"guid\": \"\xED\xA0\x80\"}]}", // UTF-8 surrogate
        "{\"vouchers\": [{\"guid\": \"\xC0\xAF\"}]}", // overlong form
        "{\"vouchers\": [{\"guid\": \"\xE2\x82\xAC\"}]}", // the euro sign
        R"({"vouchers": [{"guid": "a"} {"guid": "b"}]})", // missing comma
        R"({"vouchers" [{"guid": "a"}]})", // missing colon
        R"({"vouchers": [tru]})",
        R"([1, 2])",
        R"("text")",
        "",
        "{",
    };
    for (const auto &body : rows)
        EXPECT_EQ(scanVoucherUpload(body).validJson, nlohmann::json::accept(body)) << body;
}

TEST(UploadScanTest, KeepsEachVoucherAsReceivedAndDecodesItsKeys)
{
    const std::string first = R"({"guid": "g-\u00e9\"1", "alterId": 41.9, "date": "2024-05-01", "nested": {"guid": "no"}})";
    const std::string second = R"({"date": null, "guid": "g-2", "alterId": "7"})";
    const std::string body = R"({"before": {"vouchers": []}, "vouchers": [ )" + first + " ,\n" + second + R"(, 5]})";

    const UploadScan scan = scanVoucherUpload(body);
    ASSERT_TRUE(scan.validJson);
    ASSERT_TRUE(scan.hasVouchers);
    ASSERT_EQ(scan.vouchers.size(), 3u);
    EXPECT_EQ(scan.vouchers[0].text, first);
    EXPECT_EQ(scan.vouchers[0].guid, "g-\xC3\xA9\"1");
    EXPECT_EQ(scan.vouchers[0].alterId, 41);
    EXPECT_EQ(scan.vouchers[0].date, "2024-05-01");
    EXPECT_EQ(scan.vouchers[1].text, second);
    EXPECT_EQ(scan.vouchers[1].guid, "g-2");
    EXPECT_EQ(scan.vouchers[1].alterId, 0);
    EXPECT_TRUE(scan.vouchers[1].dateValid);
    EXPECT_FALSE(scan.vouchers[1].date);
    EXPECT_FALSE(scan.vouchers[2].isObject);

    EXPECT_FALSE(scanVoucherUpload(R"({"vouchers": {}})").hasVouchers);
    EXPECT_FALSE(scanVoucherUpload(R"({"vouchers": [{"guid": 5}]})").vouchers[0].guid);
    EXPECT_FALSE(scanVoucherUpload(R"({"vouchers": [{"guid": "a", "date": 20240501}]})").vouchers[0].dateValid);
}

} // namespace
} // namespace veltrix::service_sim
