#include "core/api_client.h"

#include "core/api_base_url.h"
#include "core/api_exception.h"
#include "core/http_failure.h"
#include "data/models/json_read.h"

#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <cstring>

namespace veltrix {

namespace {

// A request body that can be read exactly once. Qt's HTTP layer silently sends a
// request again when the connection closes before the status line arrives, but
// only if it can rewind the body; with this device (sequential, not buffered by
// Qt, with a Content-Length) it cannot, and the reply ends with
// ContentReSendError instead. That keeps an outbox claim or a voucher upload
// from reaching the service twice.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_position + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_position >= m_data.size(); }
    // Qt tries this before sending again; refusing is the point (and quiet).
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_data.size() - m_position);
        if (count > 0) {
            std::memcpy(data, m_data.constData() + m_position, static_cast<std::size_t>(count));
            m_position += count;
        }
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// Aborts a reply that does not connect and write its request within the connect
// timeout, or that stays silent longer than the receive timeout afterwards. Qt
// reports both aborts as OperationCanceledError, so the reason is kept here.
class Watchdog {
public:
    Watchdog(QNetworkReply *reply, const ApiTimeouts &timeouts) : m_reply(reply), m_receiveTimeout(timeouts.receive)
    {
        m_connect.setSingleShot(true);
        m_receive.setSingleShot(true);
        QObject::connect(&m_connect, &QTimer::timeout, &m_connect, [this] { fire(HttpFailure::Kind::ConnectTimeout); });
        QObject::connect(&m_receive, &QTimer::timeout, &m_receive, [this] { fire(HttpFailure::Kind::ReceiveTimeout); });
        // requestSent is emitted also on a reused connection, where no connecting happens.
        QObject::connect(reply, &QNetworkReply::requestSent, &m_connect, [this] { activity(); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &m_connect, [this](qint64 sent, qint64) {
            if (sent > 0)
                activity();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_receive, [this] { activity(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &m_receive, [this] { activity(); });
        m_connect.start(timeouts.connect);
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    std::optional<HttpFailure::Kind> fired() const { return m_fired; }

private:
    void activity()
    {
        if (m_fired)
            return;
        m_connect.stop();
        m_receive.start(m_receiveTimeout);
    }
    void fire(HttpFailure::Kind kind)
    {
        if (m_fired)
            return;
        m_fired = kind;
        m_connect.stop();
        m_receive.stop();
        m_reply->abort();
    }

    QNetworkReply *m_reply;
    std::chrono::milliseconds m_receiveTimeout;
    QTimer m_connect;
    QTimer m_receive;
    std::optional<HttpFailure::Kind> m_fired;
};

const char *shapeName(JsonShape shape)
{
    return shape == JsonShape::Array ? "a list" : "an object";
}

nlohmann::json decode(const QByteArray &bytes, JsonShape expect)
{
    if (expect == JsonShape::Ignored)
        return nullptr;
    if (bytes.trimmed().isEmpty()) {
        if (expect == JsonShape::Any)
            return nullptr;
        throw JsonReadError(std::string("The service's answer is empty where ") + shapeName(expect) +
                            " was expected.");
    }
    auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        throw FormatError("The server's answer could not be read.");
    if ((expect == JsonShape::Object && !json.is_object()) || (expect == JsonShape::Array && !json.is_array()))
        throw JsonReadError(std::string("The service's answer is not ") + shapeName(expect) + " as expected.");
    return json;
}

} // namespace

ApiClient::ApiClient(TokenStore &tokens, const QUrl &baseUrl, ApiTimeouts timeouts)
    : m_tokens(tokens), m_baseUrl(checkedApiBaseUrl(baseUrl.toString().toStdString())), m_timeouts(timeouts),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    // The service never redirects; following one could carry the token elsewhere.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ApiClient::~ApiClient() = default;

QCoro::Task<nlohmann::json> ApiClient::get(std::string path, QueryItems query, JsonShape expect)
{
    co_return co_await send(Method::Get, std::move(path), std::move(query), std::nullopt, expect);
}

QCoro::Task<nlohmann::json> ApiClient::post(std::string path, std::optional<nlohmann::ordered_json> body,
                                            JsonShape expect)
{
    std::optional<std::string> text;
    if (body)
        text = body->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    co_return co_await send(Method::Post, std::move(path), {}, std::move(text), expect);
}

QCoro::Task<nlohmann::json> ApiClient::postText(std::string path, std::string json, JsonShape expect)
{
    co_return co_await send(Method::Post, std::move(path), {}, std::move(json), expect);
}

QCoro::Task<nlohmann::json> ApiClient::put(std::string path, nlohmann::ordered_json body, JsonShape expect)
{
    auto text = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    co_return co_await send(Method::Put, std::move(path), {}, std::move(text), expect);
}

QCoro::Task<void> ApiClient::del(std::string path)
{
    co_await send(Method::Delete, std::move(path), {}, std::nullopt, JsonShape::Ignored);
}

QUrl ApiClient::urlFor(const std::string &path, const QueryItems &query) const
{
    QUrl url = m_baseUrl;
    url.setPath(m_baseUrl.path(QUrl::FullyEncoded) + QString::fromStdString(path), QUrl::TolerantMode);
    if (!query.empty()) {
        QByteArray encoded;
        for (const auto &[key, value] : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(QString::fromStdString(key)) + '=' +
                       QUrl::toPercentEncoding(QString::fromStdString(value));
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::TolerantMode);
    }
    return url;
}

QCoro::Task<nlohmann::json> ApiClient::send(Method method, std::string path, QueryItems query,
                                            std::optional<std::string> body, JsonShape expect)
{
    try {
        const std::optional<std::string> token = co_await m_tokens.read();

        QNetworkRequest request(urlFor(path, query));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (token && !token->empty())
            request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(*token));
        QByteArray bytes = body ? QByteArray::fromStdString(*body) : QByteArray();
        if (body)
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        body.reset(); // the copy above is what goes out

        QNetworkReply *started = nullptr;
        switch (method) {
        case Method::Get:
            started = m_network->get(request);
            break;
        case Method::Put:
            started = m_network->put(request, bytes);
            break;
        case Method::Delete:
            started = m_network->deleteResource(request);
            break;
        case Method::Post: {
            // Also a POST without a body goes through the one-shot device: an empty
            // QByteArray body would be repeated just like a full one.
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            // The refusal to repeat is what HTTP/1.1 does with this device (and
            // what the tests prove); keep these requests off HTTP/2.
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
            request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
            auto *device = new OneShotBody(bytes);
            started = m_network->post(request, device);
            device->setParent(started);
            break;
        }
        }
        const ReplyPtr reply(started);
        Watchdog watchdog(reply.get(), m_timeouts);

        co_await reply.get();

        const QNetworkReply::NetworkError error = reply->error();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();

        if (const auto kind = watchdog.fired())
            throw HttpFailure(*kind);
        if (error == QNetworkReply::ContentReSendError)
            throw HttpFailure(HttpFailure::Kind::NotResent);
        if (status > 0 && (status < 200 || status > 299))
            throw HttpFailure(HttpFailure::Kind::Status, status, answer.toStdString());
        if (error != QNetworkReply::NoError || status == 0)
            throw HttpFailure(HttpFailure::Kind::Connection);
        co_return decode(answer, expect);
    } catch (...) {
        throw ApiException::fromCurrent();
    }
}

std::string pathSegment(const std::string &id)
{
    if (id.find_first_not_of('.') == std::string::npos)
        throw ApiException("The service sent a record without a usable id.");
    // A segment of only dots is refused above: percent-encoding cannot hide it,
    // since URLs treat %2E as "." and would remove such a segment.
    return QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString();
}

std::string siteUrl(const std::string &baseUrl)
{
    static const QRegularExpression suffix(QStringLiteral("/api/v\\d+/?$"));
    return QString::fromStdString(baseUrl).replace(suffix, QString()).toStdString();
}

std::string webAppUrl(const std::string &baseUrl)
{
    return siteUrl(baseUrl) + "/app/";
}

} // namespace veltrix
