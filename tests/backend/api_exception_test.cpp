#include "core/api_base_url.h"
#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/http_failure.h"
#include "core/offline.h"
#include "data/models/json_read.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

using namespace veltrix;

namespace {

template <typename E>
ApiException mapped(E error)
{
    try {
        throw error;
    } catch (...) {
        return ApiException::fromCurrent();
    }
}

const std::string kUnexpectedTail = "). Please try again; if it keeps happening, report this message.";

} // namespace

// ---- ApiException::from for everything that is not a failed request ----

TEST(ApiExceptionFrom, AnApiExceptionComesBackUnchanged)
{
    const ApiException e = mapped(ApiException("Name is taken.", std::string("DUP"), true));
    EXPECT_EQ(e.message(), "Name is taken.");
    EXPECT_EQ(e.code(), "DUP");
    EXPECT_TRUE(e.offline());
}

TEST(ApiExceptionFrom, ThrownTextIsTheMessageUnlessBlank)
{
    EXPECT_EQ(mapped(std::string("  Check the date. ")).message(), "  Check the date. ");
    EXPECT_EQ(mapped("Plain text").message(), "Plain text");
    EXPECT_EQ(mapped(QStringLiteral("Qt text")).message(), "Qt text");
    EXPECT_EQ(mapped(std::string(" \t\n")).message(), "Something went wrong (String" + kUnexpectedTail);
}

TEST(ApiExceptionFrom, FormatErrorsGiveTheirOwnMessage)
{
    EXPECT_EQ(mapped(FormatError("The date 2024-13-01 is not valid.")).message(), "The date 2024-13-01 is not valid.");
    try {
        [[maybe_unused]] const auto never = nlohmann::json::parse("{nope");
    } catch (...) {
        const ApiException e = ApiException::fromCurrent();
        EXPECT_NE(e.message().find("parse error"), std::string::npos) << e.message();
        EXPECT_FALSE(e.offline());
    }
}

TEST(ApiExceptionFrom, AnythingElseIsSomethingWentWrongWithTheTypeName)
{
    EXPECT_EQ(mapped(JsonReadError("no \"name\"")).message(), "Something went wrong (JsonReadError" + kUnexpectedTail);
    EXPECT_EQ(mapped(std::out_of_range("index")).message(), "Something went wrong (out_of_range" + kUnexpectedTail);
    EXPECT_EQ(mapped(42).message(), "Something went wrong (int" + kUnexpectedTail);
    const ApiException none = ApiException::from(nullptr);
    EXPECT_FALSE(none.message().empty());
}

// ---- ApiException::from for failed requests: every status, body and kind ----

struct HttpRow {
    const char *name;
    HttpFailure failure;
    std::string message;
    bool offline = false;
    std::optional<std::string> code;

    friend void PrintTo(const HttpRow &row, std::ostream *out) { *out << row.name; }
};

class ApiExceptionHttp : public ::testing::TestWithParam<HttpRow> { };

TEST_P(ApiExceptionHttp, Maps)
{
    const ApiException e = mapped(GetParam().failure);
    EXPECT_EQ(e.message(), GetParam().message);
    EXPECT_EQ(e.offline(), GetParam().offline);
    EXPECT_EQ(e.code(), GetParam().code);
}

namespace {

using Kind = HttpFailure::Kind;
const std::string kOffline = "Cannot reach the server. Check your internet connection.";

const HttpRow kHttpRows[] = {
    {"Connection", HttpFailure(Kind::Connection), kOffline, true},
    {"ConnectTimeout", HttpFailure(Kind::ConnectTimeout), kOffline, true},
    {"ReceiveTimeout", HttpFailure(Kind::ReceiveTimeout), "The server took too long to answer. Please try again."},
    {"S401", HttpFailure(Kind::Status, 401), "Your session has expired. Please sign in again."},
    {"S403", HttpFailure(Kind::Status, 403), "You do not have permission to do that."},
    {"S404", HttpFailure(Kind::Status, 404), "That could not be found. It may have been deleted."},
    {"S413", HttpFailure(Kind::Status, 413), "That file or request is too large."},
    {"S429", HttpFailure(Kind::Status, 429), "Too many requests. Please wait a moment and try again."},
    {"S400", HttpFailure(Kind::Status, 400), "The server could not accept that request (error 400)."},
    {"S499", HttpFailure(Kind::Status, 499), "The server could not accept that request (error 499)."},
    {"S500", HttpFailure(Kind::Status, 500), "The server had a problem (error 500). Please try again in a moment."},
    {"S502", HttpFailure(Kind::Status, 502), "The server had a problem (error 502). Please try again in a moment."},
    {"BodyWinsOverStatus", HttpFailure(Kind::Status, 403, R"({"error":{"message":"Only owners may link."}})"),
     "Only owners may link."},
    {"NumberMessage", HttpFailure(Kind::Status, 400, R"({"error":{"message":7}})"), "7"},
    {"NullCodeIsNoCode", HttpFailure(Kind::Status, 400, R"({"error":{"message":"Bad.","code":null}})"), "Bad."},
    {"ObjectCode", HttpFailure(Kind::Status, 400, R"({"error":{"message":"Bad.","code":{"a":1}}})"), "Bad.", false,
     R"({"a":1})"},
    {"NullMessage", HttpFailure(Kind::Status, 400, R"({"error":{"message":null,"code":"X"}})"),
     "The server could not accept that request (error 400)."},
    {"BlankMessage", HttpFailure(Kind::Status, 500, R"({"error":{"message":"  "}})"),
     "The server had a problem (error 500). Please try again in a moment."},
    {"MessageOutsideError", HttpFailure(Kind::Status, 401, R"({"message":"Token expired"})"),
     "Your session has expired. Please sign in again."},
    {"BodyIsAList", HttpFailure(Kind::Status, 400, R"([{"error":{"message":"x"}}])"),
     "The server could not accept that request (error 400)."},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Table, ApiExceptionHttp, ::testing::ValuesIn(kHttpRows),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- Web addresses ----

TEST(WebAddresses, DropTheApiSuffix)
{
    const std::pair<std::string, std::string> rows[] = {
        {"https://billing.example.com/api/v1", "https://billing.example.com"},
        {"https://billing.example.com/api/v12/", "https://billing.example.com"},
        {"https://example.com/books/api/v1", "https://example.com/books"},
        {"https://example.com/base", "https://example.com/base"},
        {"https://example.com/api/v1/more", "https://example.com/api/v1/more"},
        {"https://example.com/api/vx", "https://example.com/api/vx"},
    };
    for (const auto &[base, site] : rows) {
        EXPECT_EQ(siteUrl(base), site) << base;
        EXPECT_EQ(webAppUrl(base), site + "/app/") << base;
    }
}

// ---- The firm of a token ----

namespace {

std::string tokenWith(const std::string &payload,
                      QByteArray::Base64Options options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
{
    return "eyJhbGciOiJIUzI1NiJ9." + QByteArray::fromStdString(payload).toBase64(options).toStdString() + ".c2ln";
}

} // namespace

TEST(ScopeOfToken, ReadsTheFirmOfThePayload)
{
    EXPECT_EQ(scopeOfToken(tokenWith(R"({"sub":"u1","firmId":"f-17"})")), "f-17");
    EXPECT_EQ(scopeOfToken(tokenWith(R"({"firmId":42})")), "42");
    // '?' and '>' come out as '/' and '+' in the standard alphabet, '_' and '-' in URL form.
    const std::string awkward = R"({"firmId":"f","x":"??>>"})";
    EXPECT_EQ(scopeOfToken(tokenWith(awkward)), "f");
    EXPECT_EQ(scopeOfToken(tokenWith(awkward, QByteArray::Base64Encoding)), "f");
    EXPECT_EQ(scopeOfToken(tokenWith(awkward, QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals)), "f");
}

TEST(ScopeOfToken, GivesNullForAnythingUnreadableOrWithoutAFirm)
{
    const std::string rows[] = {
        tokenWith(R"({"sub":"u1"})"),
        tokenWith(R"({"firmId":null})"),
        tokenWith(R"(["firmId"])"),
        tokenWith("not json"),
        tokenWith("{\"firmId\":\"\xff\xfe\"}"),
        "a.!!!notbase64!!!.c",
        "a.b",
        tokenWith(R"({"firmId":"f"})") + ".extra",
        "",
        "..",
    };
    for (const auto &token : rows)
        EXPECT_EQ(scopeOfToken(token), std::nullopt) << token;
}

// ---- The API base URL ----

TEST(ApiBaseUrl, AcceptsHttpsAndLoopbackHttp)
{
    const std::pair<std::string, std::string> rows[] = {
        {"https://billing.example.com/api/v1", "https://billing.example.com/api/v1"},
        {"https://billing.example.com/api/v1/", "https://billing.example.com/api/v1"},
        {"https://example.com:8443/books/api/v1", "https://example.com:8443/books/api/v1"},
        {"http://127.0.0.1:8080/api/v1", "http://127.0.0.1:8080/api/v1"},
        {"http://127.1.2.3/api/v1", "http://127.1.2.3/api/v1"},
        {"http://localhost:9/api/v1", "http://localhost:9/api/v1"},
        {"http://[::1]:9/api/v1", "http://[::1]:9/api/v1"},
    };
    for (const auto &[input, expected] : rows)
        EXPECT_EQ(checkedApiBaseUrl(input).toString().toStdString(), expected) << input;
}

TEST(ApiBaseUrl, RejectsWithASentence)
{
    const std::string rows[] = {
        "http://billing.example.com/api/v1",
        "http://127.0.0.1.example.com/api/v1",
        "ftp://example.com/api/v1",
        "https://example.com/api/v2",
        "https://example.com/",
        "https://user:secret@example.com/api/v1",
        "https://example.com/api/v1?x=1",
        "https://example.com/api/v1#top",
        "/api/v1",
        "not a url",
        "",
    };
    for (const auto &input : rows) {
        try {
            checkedApiBaseUrl(input);
            ADD_FAILURE() << "accepted " << input;
        } catch (const ApiException &e) {
            EXPECT_EQ(e.message().rfind("The server address is not usable: ", 0), 0u) << e.message();
            EXPECT_EQ(e.message().find("secret"), std::string::npos);
        }
    }
}

TEST(ApiBaseUrl, CommandLineWinsOverEnvironmentOverBuild)
{
    const std::string build = "https://build.example.com/api/v1";
    const std::string environment = "http://127.0.0.1:1/api/v1";
    const std::string commandLine = "http://127.0.0.1:2/api/v1";
    EXPECT_EQ(resolveApiBaseUrl(build, environment, commandLine).port(), 2);
    EXPECT_EQ(resolveApiBaseUrl(build, environment, std::nullopt).port(), 1);
    EXPECT_EQ(resolveApiBaseUrl(build, std::string(), std::nullopt).host(), "build.example.com");
    EXPECT_EQ(resolveApiBaseUrl(build, std::nullopt, std::string()).host(), "build.example.com");
    EXPECT_THROW(resolveApiBaseUrl(build, std::string("http://evil.example.com/api/v1"), std::nullopt), ApiException);
    EXPECT_NO_THROW(checkedApiBaseUrl(builtInApiBaseUrl()));
}

TEST(ApiBaseUrl, FindsTheOptionInTheArguments)
{
    EXPECT_EQ(apiUrlArgument({"veltrix", "--api-url=http://127.0.0.1:5/api/v1"}), "http://127.0.0.1:5/api/v1");
    EXPECT_EQ(apiUrlArgument({"veltrix", "--verbose", "--api-url", "http://127.0.0.1:5/api/v1"}), "http://127.0.0.1:5/api/v1");
    EXPECT_EQ(apiUrlArgument({"veltrix", "--api-url"}), std::nullopt);
    EXPECT_EQ(apiUrlArgument({"--api-url=ignored-program-name"}), std::nullopt);
}
