// Pages open in the browser only for absolute http and https addresses, through
// whichever opener the program was given.

#include "shared/web_page.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace veltrix::ui {
namespace {

// The opened flag is used twice: as the answer expected from openWebPage and as whether the opener
// is called at all.
struct Address {
    const char *text;
    bool opened;
};

// The opener is shared by the whole program, and the one set in the test refers to a local vector,
// so it must be taken off before the next test.
class WebPage : public ::testing::TestWithParam<Address> {
protected:
    void TearDown() override { setWebPageOpener(nullptr); }
};

TEST_P(WebPage, OnlyWebAddressesReachTheOpener)
{
    std::vector<QUrl> asked;
    // This opener accepts everything, so a false from openWebPage can only mean that the address
    // was refused before it got here.
    setWebPageOpener([&asked](const QUrl &url) {
        asked.push_back(url);
        return true;
    });
    const QUrl url(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(openWebPage(url), GetParam().opened) << GetParam().text;
    EXPECT_EQ(asked.size(), GetParam().opened ? 1U : 0U);
    if (!asked.empty()) {
        EXPECT_EQ(asked.front(), url);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WebPage,
    ::testing::Values(Address{"https://app.veltrix.app/#/register", true}, Address{"http://127.0.0.1:8080/", true},
                      Address{"HTTPS://APP.VELTRIX.APP/companies?id=7", true},
                      Address{"file:///C:/Windows/System32/calc.exe", false}, Address{"javascript:alert(1)", false},
                      Address{"mailto:owner@demo-traders.test", false}, Address{"/relative/page", false},
                      Address{"https://", false}, Address{"", false}));

TEST(WebPageOpener, TheOpenersAnswerIsTheAnswer)
{
    setWebPageOpener([](const QUrl &) { return false; });
    EXPECT_FALSE(openWebPage(QUrl(QStringLiteral("https://app.veltrix.app/"))));
    // This is a plain TEST without the fixture's TearDown, so it takes its opener off itself.
    setWebPageOpener(nullptr);
}

} // namespace
} // namespace veltrix::ui
