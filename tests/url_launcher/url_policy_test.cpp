/*
 * Checks which address strings veltrix::isWebAddress lets through to the browser. One
 * parameterised test runs once for each row of a table, and the row holds the expected answer. The
 * accepted rows are http and https addresses with a host; the refused ones cover other schemes,
 * paths, missing hosts, unwanted characters and excessive length.
 */
#include "core/url_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The address is a std::string and not a C string so that a row can hold a NUL byte in the middle.
struct AddressCase {
    const char *name;
    std::string address;
    bool opened;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const AddressCase &row, std::ostream *out)
{
    *out << row.name;
}

class UrlPolicyTest : public testing::TestWithParam<AddressCase> { };

TEST_P(UrlPolicyTest, OnlyWebAddressesReachTheBrowser)
{
    EXPECT_EQ(veltrix::isWebAddress(GetParam().address), GetParam().opened) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlPolicyTest,
    testing::Values(
        AddressCase{"https", "https://app.veltrix.app/signup", true},
        AddressCase{"http_with_port_query_fragment", "http://localhost:8080/a?b=c#d", true},
        AddressCase{"scheme_in_capitals", "HTTPS://app.veltrix.app/", true},
        AddressCase{"user_information", "https://user@app.veltrix.app/", true},
        AddressCase{"ipv6_host", "http://[::1]:8080/", true},
        AddressCase{"non_ascii_path", "https://app.veltrix.app/r\xC3\xA9sum\xC3\xA9", true},
        AddressCase{"file", "file:///C:/Windows/System32/calc.exe", false}, AddressCase{"bare_program", "calc.exe", false},
        AddressCase{"windows_path", "C:\\Windows\\System32\\cmd.exe", false},
        AddressCase{"unc_path", "\\\\server\\share\\setup.exe", false},
        AddressCase{"other_scheme", "ms-settings:privacy", false}, AddressCase{"javascript", "javascript:alert(1)", false},
        AddressCase{"no_host", "https://", false}, AddressCase{"empty_host_with_path", "https:///etc/passwd", false},
        AddressCase{"only_user_information", "https://user@/", false}, AddressCase{"only_port", "http://:8080/", false},
        AddressCase{"empty_brackets", "http://[]/", false},
        AddressCase{"space_for_arguments", "https://a.example/ --flag", false},
        AddressCase{"quote", "https://a.example/\"x", false}, AddressCase{"backslash", "https:\\\\a.example\\x", false},
        AddressCase{"control_character", std::string("https://a.example/\x01", 19), false},
        AddressCase{"nul_inside", std::string("https://a.example/\0.exe", 23), false}, AddressCase{"empty", "", false},
        AddressCase{"too_long", "https://a.example/" + std::string(9000, 'a'), false}),
    [](const testing::TestParamInfo<AddressCase> &row) { return std::string(row.param.name); });

} // namespace
