/*
 * Turns each call to the service into one HTTP exchange and the answer into JSON. The public verbs
 * only prepare their body, then go through send(), which reads the token, builds the request,
 * awaits the transport, judges the outcome and decodes the answer. Failures of whatever type
 * inside send() become an ApiException in one place. The coroutines take path, query and body by
 * value so that these survive a suspension; the client itself must outlive its calls, since send()
 * uses its members after suspending.
 */
#include "core/api_client.h"

#include "core/api_base_url.h"
#include "core/api_exception.h"
#include "core/http_failure.h"
#include "data/models/json_read.h"

#include "core/curl_transport.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace veltrix {

namespace {

const char *shapeName(JsonShape shape)
{
    return shape == JsonShape::Array ? "a list" : "an object";
}

// Ignored returns before the bytes are looked at, so an unreadable answer to a DELETE cannot fail
// the call. Blank bodies are handled ahead of the parser, which would reject them as malformed.
nlohmann::json decode(const std::string &bytes, JsonShape expect)
{
    if (expect == JsonShape::Ignored)
        return nullptr;
    // all_of is true for an empty range, so a body of no bytes and one of only whitespace take the
    // same branch. The lambda takes unsigned char because std::isspace is undefined for the
    // negative values that non-ASCII bytes can have as char.
    if (std::all_of(bytes.begin(), bytes.end(), [](unsigned char c) { return std::isspace(c) != 0; })) {
        if (expect == JsonShape::Any)
            return nullptr;
        throw JsonReadError(std::string("The service's answer is empty where ") + shapeName(expect) + " was expected.");
    }
    // With exceptions off, the parser marks bad input as discarded, which lets the next check give
    // a sentence of its own.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        throw FormatError("The server's answer could not be read.");
    if ((expect == JsonShape::Object && !json.is_object()) || (expect == JsonShape::Array && !json.is_array()))
        throw JsonReadError(std::string("The service's answer is not ") + shapeName(expect) + " as expected.");
    return json;
}

} // namespace

// The token store is held by reference and must outlive the client. The check also strips a
// trailing slash, which urlFor counts on when it appends a path.
ApiClient::ApiClient(TokenStore &tokens, const QUrl &baseUrl, ApiTimeouts timeouts)
    : m_tokens(tokens), m_baseUrl(checkedApiBaseUrl(baseUrl.toString().toStdString())), m_timeouts(timeouts),
      m_transport(std::make_unique<CurlTransport>())
{
}

// Defined here because the header only forward-declares CurlTransport, and unique_ptr needs the
// complete type to delete it.
ApiClient::~ApiClient() = default;

QCoro::Task<nlohmann::json> ApiClient::get(std::string path, QueryItems query, JsonShape expect, CallKind kind)
{
    co_return co_await send(Method::Get, std::move(path), std::move(query), std::nullopt, expect, kind);
}

QCoro::Task<nlohmann::json> ApiClient::post(std::string path, std::optional<nlohmann::ordered_json> body,
                                            JsonShape expect, CallKind kind)
{
    std::optional<std::string> text;
    // Without a body, text stays nullopt and no Content-Type is sent, whereas a JSON null would go
    // out as the text "null". The replace handler swaps invalid UTF-8 for U+FFFD; the default one
    // would throw here, outside send()'s try block, and so not as an ApiException.
    if (body)
        text = body->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    co_return co_await send(Method::Post, std::move(path), {}, std::move(text), expect, kind);
}

QCoro::Task<nlohmann::json> ApiClient::postText(std::string path, std::string json, JsonShape expect, CallKind kind)
{
    co_return co_await send(Method::Post, std::move(path), {}, std::move(json), expect, kind);
}

QCoro::Task<nlohmann::json> ApiClient::put(std::string path, nlohmann::ordered_json body, JsonShape expect, CallKind kind)
{
    auto text = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    co_return co_await send(Method::Put, std::move(path), {}, std::move(text), expect, kind);
}

QCoro::Task<nlohmann::json> ApiClient::putText(std::string path, std::string json, JsonShape expect, CallKind kind)
{
    co_return co_await send(Method::Put, std::move(path), {}, std::move(json), expect, kind);
}

QCoro::Task<void> ApiClient::del(std::string path)
{
    co_await send(Method::Delete, std::move(path), {}, std::nullopt, JsonShape::Ignored, CallKind::Record);
}

QUrl ApiClient::urlFor(const std::string &path, const QueryItems &query) const
{
    QUrl url = m_baseUrl;
    // Both parts are already encoded and are joined as they are, so a "%2F" made by pathSegment
    // stays data inside its segment and does not become a separator. The path must bring its own
    // leading slash.
    url.setPath(m_baseUrl.path(QUrl::FullyEncoded) + QString::fromStdString(path), QUrl::TolerantMode);
    if (!query.empty()) {
        QByteArray encoded;
        for (const auto &[key, value] : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            // Encoding key and value separately keeps a "&" or "=" inside a value from splitting
            // it: the pair q, "a&b" becomes q=a%26b.
            encoded += QUrl::toPercentEncoding(QString::fromStdString(key)) + '='
                       + QUrl::toPercentEncoding(QString::fromStdString(value));
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::TolerantMode);
    }
    return url;
}

QCoro::Task<nlohmann::json> ApiClient::send(Method method, std::string path, QueryItems query,
                                            std::optional<std::string> body, JsonShape expect, CallKind kind)
{
    // The token read lies inside the try as well, so a failing store also surfaces as an
    // ApiException.
    try {
        const std::optional<std::string> token = co_await m_tokens.read();

        CurlTransport::Request request;
        switch (method) {
        case Method::Get:
            request.method = CurlTransport::Method::Get;
            break;
        case Method::Post:
            request.method = CurlTransport::Method::Post;
            break;
        case Method::Put:
            request.method = CurlTransport::Method::Put;
            break;
        case Method::Delete:
            request.method = CurlTransport::Method::Delete;
            break;
        }
        request.url = urlFor(path, query).toString(QUrl::FullyEncoded).toStdString();
        // Without a stored token the request still goes out, just without this header.
        if (token && !token->empty())
            request.headers.push_back("Authorization: Bearer " + *token);
        if (body)
            request.headers.emplace_back("Content-Type: application/json");
        request.body = std::move(body);
        request.connectTimeout = m_timeouts.connect;
        request.receiveTimeout = m_timeouts.receive;
        // Time and size are bounded separately: with the default timeouts an upload may take 15
        // minutes yet its answer is held to 4 MB, while a list gets 5 minutes and 64 MB.
        request.deadline = kind == CallKind::List     ? m_timeouts.listDeadline
                           : kind == CallKind::Upload ? m_timeouts.uploadDeadline
                                                      : m_timeouts.recordDeadline;
        // Read no further than the bound: a hostile or broken answer must not
        // fill the memory of the PC.
        const std::int64_t maxBytes = kind == CallKind::List ? kMaxListAnswerBytes : kMaxRecordAnswerBytes;
        request.maxBodyBytes = maxBytes;

        // POST and PUT go out at most once: a connection lost after taking them
        // fails the call (NotResent) instead of repeating an upload or a claim.
        // Held by name: dropping it (this coroutine destroyed) stops the transfer.
        CurlTransport::Pending transfer = m_transport->start(std::move(request));
        const CurlTransport::Response response = co_await transfer;
        // Tested first, so the size message wins over a failure or status in the same response.
        // The shift turns bytes into MB: 4194304 >> 20 is 4.
        if (response.tooLarge)
            throw ApiException("The server's answer was larger than " + std::to_string(maxBytes >> 20)
                               + " MB, so it was not read. Please try again; if it keeps happening, report this message.");
        if (response.failure)
            throw HttpFailure(*response.failure);
        // A redirect that arrives here, such as 302, counts as a failure too. The body goes along
        // because the mapping prefers the service's own message in it.
        if (response.status < 200 || response.status > 299)
            throw HttpFailure(HttpFailure::Kind::Status, response.status, response.body);
        co_return decode(response.body, expect);
    } catch (...) {
        // An ApiException thrown above, such as the one for size, passes through with its text
        // unchanged.
        throw ApiException::fromCurrent();
    }
}

std::string pathSegment(const std::string &id)
{
    // find_first_not_of gives npos for an empty id as well as for "." and "..", so one test
    // refuses them all.
    if (id.find_first_not_of('.') == std::string::npos)
        throw ApiException("The service sent a record without a usable id.");
    // A segment of only dots is refused above: percent-encoding cannot hide it,
    // since URLs treat %2E as "." and would remove such a segment.
    return QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString();
}

std::string siteUrl(const std::string &baseUrl)
{
    // Only a suffix at the very end is cut, with or without a slash after it; an address without
    // one comes back unchanged.
    static const QRegularExpression suffix(QStringLiteral("/api/v\\d+/?$"));
    return QString::fromStdString(baseUrl).replace(suffix, QString()).toStdString();
}

std::string webAppUrl(const std::string &baseUrl)
{
    return siteUrl(baseUrl) + "/app/";
}

} // namespace veltrix
