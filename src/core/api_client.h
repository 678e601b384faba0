#pragma once

#include "core/token_store.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrix {

class CurlTransport;

// What the caller expects the answer's JSON to be; another type fails the call.
enum class JsonShape {
    Object,
    Array,
    Any, // any JSON value; an empty body reads as null
    Ignored // the body is not read at all
};

// What a call waits for, which bounds how large its answer may grow and how
// long the whole exchange may take.
enum class CallKind {
    Record, // a record or an acknowledgement: most calls
    List, // a list that grows with the firm's data (linked companies, the outbox)
    Upload, // a large upload (masters, vouchers, the vouchers to keep), answered briefly
};

struct ApiTimeouts {
    std::chrono::milliseconds connect{15000}; // connecting and writing the request
    std::chrono::milliseconds receive{30000}; // longest silence while waiting for or reading the answer
    // The longest a whole exchange of each kind may take, however steadily
    // the answer trickles in; past it the call fails as a receive timeout.
    std::chrono::milliseconds recordDeadline{120000};
    std::chrono::milliseconds listDeadline{300000};
    std::chrono::milliseconds uploadDeadline{900000};
};

// The largest answer each kind of call reads; a larger one fails the call as
// soon as it passes the bound. A list's bound is the largest honest list (a
// claim of 100 big invoices, a firm's every company) with ample room.
inline constexpr std::int64_t kMaxRecordAnswerBytes = std::int64_t{4} << 20;
inline constexpr std::int64_t kMaxListAnswerBytes = std::int64_t{64} << 20;

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// The program's one door to the billing service: JSON requests to the API base
// URL with the signed-in user's bearer token, read afresh from the TokenStore
// for every request. Every operation either gives the decoded answer or fails
// with an ApiException; no other error leaves it.
//
// Paths are appended to the base URL as given, already percent-encoded (see
// pathSegment). POST requests are never sent twice by the transport: when the
// connection drops before an answer, the call fails instead of repeating it.
class ApiClient {
public:
    // The base URL is checked as checkedApiBaseUrl does (https, or http to this
    // computer only), so the token never travels in the clear; a bad one throws.
    ApiClient(TokenStore &tokens, const QUrl &baseUrl, ApiTimeouts timeouts = {});
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    QCoro::Task<nlohmann::json> get(std::string path, QueryItems query = {}, JsonShape expect = JsonShape::Object,
                                    CallKind kind = CallKind::Record);
    QCoro::Task<nlohmann::json> post(std::string path, std::optional<nlohmann::ordered_json> body = std::nullopt,
                                     JsonShape expect = JsonShape::Object, CallKind kind = CallKind::Record);
    // A POST whose body is already JSON text (large uploads written without
    // building a document first).
    QCoro::Task<nlohmann::json> postText(std::string path, std::string json, JsonShape expect = JsonShape::Object,
                                         CallKind kind = CallKind::Upload);
    QCoro::Task<nlohmann::json> put(std::string path, nlohmann::ordered_json body,
                                    JsonShape expect = JsonShape::Ignored, CallKind kind = CallKind::Record);
    // put() with the body already written as JSON text.
    QCoro::Task<nlohmann::json> putText(std::string path, std::string json, JsonShape expect = JsonShape::Ignored,
                                        CallKind kind = CallKind::Upload);
    // DELETE; the answer is not read.
    QCoro::Task<void> del(std::string path);

    TokenStore &tokens() const { return m_tokens; }
    const QUrl &baseUrl() const { return m_baseUrl; }

private:
    enum class Method { Get, Post, Put, Delete };
    QCoro::Task<nlohmann::json> send(Method method, std::string path, QueryItems query, std::optional<std::string> body,
                                     JsonShape expect, CallKind kind);
    QUrl urlFor(const std::string &path, const QueryItems &query) const;

    TokenStore &m_tokens;
    QUrl m_baseUrl;
    ApiTimeouts m_timeouts;
    std::unique_ptr<CurlTransport> m_transport;
};

// One path segment made from an id: every byte outside A-Z a-z 0-9 - . _ ~ is
// percent-encoded (also "/", "?", "#" and "%"), so an id can never reach another
// path. An empty id, or one that is only dots, raises an ApiException.
std::string pathSegment(const std::string &id);

// The site's address: the base URL without its "/api/vN" suffix.
std::string siteUrl(const std::string &baseUrl);
// The service's web app: siteUrl + "/app/".
std::string webAppUrl(const std::string &baseUrl);

} // namespace veltrix
