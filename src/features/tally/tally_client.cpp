#include "features/tally/tally_client.h"

#include "features/tally/tally_voucher_parsers.h"

#include <QCoroNetworkReply>
#include <QIODevice>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <string_view>

namespace veltrix {

namespace {

// A request body that can be read once only. Qt sends a POST a second time by
// itself when the connection closes before the status line arrives; with a
// body it cannot rewind (and no buffered copy) it ends with ContentReSendError
// instead, so an import can never reach TallyPrime twice.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    // Qt tries these before sending again; the answer is no, quietly.
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_position + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 left = m_data.size() - m_position;
        if (left == 0)
            return -1;
        const qint64 count = std::min(maxSize, left);
        std::memcpy(data, m_data.constData() + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

constexpr qint64 kReadBufferBytes = 1024 * 1024;

using PieceSink = std::function<void(std::string_view)>;

enum class Outcome { Answered, NotAnswering, TimedOut, Failed };

struct Exchange {
    Outcome outcome = Outcome::Failed;
    tally_xml::TallyDecoder decoder; // the answer, decoded as it arrived, when answered
    std::string detail; // what went wrong, when timed out or failed
};

struct Limits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds receive;
    std::int64_t maxBytes;
};

std::string describeDuration(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

std::string describeSize(std::int64_t bytes)
{
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    if (bytes % kGiB == 0)
        return std::to_string(bytes / kGiB) + " GiB";
    if (bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Watches one reply while its coroutine waits: the connect and receive
// timeouts, the size guard and the answer's bytes. Qt reports every abort as
// OperationCanceledError, so the reason is kept here. Lives in the coroutine
// frame; the reply and its timers outlive it and are released by deleteLater.
class ReplyWatch {
public:
    enum class Stop { None, ConnectTimeout, ReceiveTimeout, TooLarge };

    // With a sink, the answer's pieces go to it as they arrive instead of to
    // the decoder.
    ReplyWatch(QNetworkReply *reply, const Limits &limits, const PieceSink *sink)
        : m_reply(reply), m_maxBytes(limits.maxBytes), m_sink(sink)
    {
        m_connectTimer = new QTimer(reply);
        m_connectTimer->setSingleShot(true);
        m_connectTimer->setInterval(limits.connect);
        m_receiveTimer = new QTimer(reply);
        m_receiveTimer->setSingleShot(true);
        m_receiveTimer->setInterval(limits.receive);

        QObject::connect(m_connectTimer, &QTimer::timeout, reply, [this] { stop(Stop::ConnectTimeout); });
        QObject::connect(m_receiveTimer, &QTimer::timeout, reply, [this] { stop(Stop::ReceiveTimeout); });
        // requestSent proves an open connection even when it was reused, which
        // socketStartedConnecting would not.
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] { heardFrom(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { onMetaData(); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { onReadyRead(); });
        m_connectTimer->start();
    }

    ~ReplyWatch()
    {
        for (QTimer *timer : {m_connectTimer.data(), m_receiveTimer.data()}) {
            if (timer) {
                timer->stop();
                timer->disconnect();
            }
        }
        if (m_reply) {
            // Nothing may reach this frame any more, the awaiting coroutine included.
            QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
            if (!m_reply->isFinished())
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    ReplyWatch(const ReplyWatch &) = delete;
    ReplyWatch &operator=(const ReplyWatch &) = delete;

    Stop stopped() const { return m_stop; }
    bool connected() const { return m_connected; }

    // Takes what is left in the reply. False when that makes the answer too large.
    bool drain()
    {
        if (!m_reply || !m_reply->isOpen())
            return true;
        return take();
    }

    // The answer, decoded as it arrived, so the raw bytes were never kept whole.
    tally_xml::TallyDecoder takeAnswer() { return std::move(m_decoder); }

private:
    void heardFrom()
    {
        if (!m_connected) {
            m_connected = true;
            m_connectTimer->stop();
            // Qt hands the limit on to its network thread only once the
            // request has started there, which for a request with a body is
            // after post() returned: set before that, it is silently dropped
            // and the whole answer piles up in Qt's buffers.
            m_reply->setReadBufferSize(kReadBufferBytes);
        }
        m_receiveTimer->start(); // the receive timeout counts silence
    }

    void onMetaData()
    {
        heardFrom();
        bool known = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > m_maxBytes) {
            stop(Stop::TooLarge);
            return;
        }
        if (known && length > 0 && !m_sink)
            m_decoder.expect(static_cast<std::size_t>(length));
    }

    void onReadyRead()
    {
        heardFrom();
        if (!take())
            stop(Stop::TooLarge);
    }

    // Feeds what has arrived to the decoder. False when that makes the answer too large.
    bool take()
    {
        if (m_fed + m_reply->bytesAvailable() > m_maxBytes)
            return false;
        if (m_scratch.isEmpty())
            m_scratch.resize(kScratchBytes);
        qint64 got = 0;
        while ((got = m_reply->read(m_scratch.data(), m_scratch.size())) > 0) {
            const std::string_view piece(m_scratch.constData(), static_cast<std::size_t>(got));
            if (m_sink)
                (*m_sink)(piece);
            else
                m_decoder.feed(piece);
            m_fed += got;
        }
        return true;
    }

    // abort() finishes the reply at once, and the coroutine resumes and may end
    // inside it: nothing of this object may be touched after the call.
    void stop(Stop why)
    {
        m_stop = why;
        m_reply->abort();
    }

    static constexpr qsizetype kScratchBytes = 256 * 1024;

    QPointer<QNetworkReply> m_reply;
    QPointer<QTimer> m_connectTimer;
    QPointer<QTimer> m_receiveTimer;
    std::int64_t m_maxBytes;
    const PieceSink *m_sink;
    std::int64_t m_fed = 0;
    QByteArray m_scratch;
    tally_xml::TallyDecoder m_decoder;
    Stop m_stop = Stop::None;
    bool m_connected = false;
};

std::string errorKind(QNetworkReply::NetworkError error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? key : "NetworkError " + std::to_string(static_cast<int>(error));
}

Exchange failed(std::string detail)
{
    return {Outcome::Failed, {}, std::move(detail)};
}

// Sorts a finished reply that Qt reports as failed.
Exchange classify(QNetworkReply &reply, bool connected)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            // Qt's own text for this names the whole URL; the status says it all.
            std::string detail = "HTTP " + std::to_string(code);
            const QByteArray reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            if (!reason.trimmed().isEmpty())
                detail += " " + reason.trimmed().toStdString();
            return failed(std::move(detail));
        }
    }
    const QNetworkReply::NetworkError error = reply.error();
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return {Outcome::NotAnswering, {}, {}};
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        if (!connected)
            return {Outcome::NotAnswering, {}, {}};
        break;
    case QNetworkReply::ContentReSendError:
        return failed("the connection closed before TallyPrime answered");
    default:
        break;
    }
    const std::string text = reply.errorString().trimmed().toStdString();
    return failed(text.empty() ? errorKind(error) : text);
}

// One HTTP exchange with TallyPrime: a GET when there is no body, else a POST
// that cannot be sent twice. Never throws for a failure of the exchange.
QCoro::Task<Exchange> exchange(QNetworkAccessManager *network, quint64 serial, QUrl url, std::optional<QByteArray> body,
                               Limits limits, const PieceSink *sink = nullptr)
{
    if (!url.isValid() || url.host().isEmpty())
        co_return Exchange{Outcome::NotAnswering, {}, {}}; // no host to reach

    QNetworkRequest request(url);
    // A redirect would make Qt send another request by itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Each exchange on a connection of its own. Qt would put the next request on
    // a kept connection that TallyPrime may have closed without saying so, and
    // the one-shot body would then fail where a fresh connection works. Qt keys
    // its connections by host, port and peer name (which plain HTTP does not
    // otherwise use), so a name of its own gives each exchange a new one; with
    // no idle time in the cache it is closed once the exchange is over.
    request.setPeerVerifyName(QStringLiteral("exchange-%1").arg(serial));
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);

    QNetworkReply *reply = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *device = new OneShotBody(std::move(*body));
        body.reset();
        reply = network->post(request, device);
        device->setParent(reply);
    } else {
        reply = network->get(request);
    }

    // Qt would otherwise keep reading the socket however far the decoding lags,
    // holding up to a whole answer twice over.
    reply->setReadBufferSize(kReadBufferBytes);
    ReplyWatch watch(reply, limits, sink);
    co_await reply;

    switch (watch.stopped()) {
    case ReplyWatch::Stop::ConnectTimeout:
        co_return Exchange{Outcome::NotAnswering, {}, {}};
    case ReplyWatch::Stop::ReceiveTimeout:
        co_return Exchange{Outcome::TimedOut, {}, "TallyPrime did not answer within " + describeDuration(limits.receive)};
    case ReplyWatch::Stop::TooLarge:
        co_return failed("the answer is larger than " + describeSize(limits.maxBytes));
    case ReplyWatch::Stop::None:
        break;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool success = reply->error() == QNetworkReply::NoError
                         && (!status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299));
    if (!success)
        co_return classify(*reply, watch.connected());
    if (!watch.drain())
        co_return failed("the answer is larger than " + describeSize(limits.maxBytes));
    co_return Exchange{Outcome::Answered, watch.takeAnswer(), {}};
}

} // namespace

TallyClient::TallyClient(std::string host, int port, TallyClientOptions options)
    : m_baseUrl("http://" + host + ":" + std::to_string(port)), m_options(options)
{
    // TallyPrime is on this PC or the office network; its books never go through a proxy.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

TallyClient::~TallyClient() = default;

std::string TallyClient::notAnsweringMessage() const
{
    return "TallyPrime is not answering on " + m_baseUrl + ". Is it open, with its port switched on?";
}

QCoro::Task<bool> TallyClient::isRunning()
{
    try {
        const Limits limits{m_options.connectTimeout, m_options.runningTimeout, m_options.maxAnswerBytes};
        Exchange answer = co_await exchange(&m_network, ++m_exchanges, QUrl(QString::fromStdString(m_baseUrl + "/")),
                                            std::nullopt, limits);
        if (answer.outcome != Outcome::Answered)
            co_return false;
        co_return answer.decoder.finish().find("Running") != std::string::npos;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<std::optional<std::string>> TallyClient::version()
{
    try {
        TallyDocument document = co_await exportRequest(tally_xml::versionRequest());
        co_return tally_xml::parseVersion(document);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::vector<TallyCompanyInfo>> TallyClient::companies()
{
    TallyDocument document = co_await exportRequest(tally_xml::companiesRequest());
    co_return tally_xml::parseCompanies(document);
}

namespace {

// An export's failure to the user's sentence; nothing when it was answered.
void raiseUnlessAnswered(const Exchange &answer, const std::string &notAnswering)
{
    switch (answer.outcome) {
    case Outcome::NotAnswering:
        throw TallyException(notAnswering);
    case Outcome::TimedOut:
        throw TallyException("Tally took too long to answer. Try again when it is not busy.");
    case Outcome::Failed:
        throw TallyException("Could not read from Tally (" + answer.detail + ").");
    case Outcome::Answered:
        break;
    }
}

} // namespace

QCoro::Task<TallyDocument> TallyClient::exportRequest(std::string request)
{
    QByteArray body = QByteArray::fromStdString(request);
    request = std::string();
    const Limits limits{m_options.connectTimeout, m_options.receiveTimeout, m_options.maxAnswerBytes};
    Exchange answer = co_await exchange(&m_network, ++m_exchanges, QUrl(QString::fromStdString(m_baseUrl + "/")),
                                        std::move(body), limits);
    raiseUnlessAnswered(answer, notAnsweringMessage());
    co_return answer.decoder.finishDocument();
}

QCoro::Task<TallyVoucherStubList> TallyClient::voucherStubs(std::string request)
{
    tally_xml::VoucherStubReader reader;
    const PieceSink sink = [&reader](std::string_view piece) { reader.feed(piece); };
    const Limits limits{m_options.connectTimeout, m_options.receiveTimeout, m_options.maxAnswerBytes};
    Exchange answer = co_await exchange(&m_network, ++m_exchanges, QUrl(QString::fromStdString(m_baseUrl + "/")),
                                        QByteArray::fromStdString(request), limits, &sink);
    raiseUnlessAnswered(answer, notAnsweringMessage());
    if (std::optional<TallyVoucherStubList> stubs = reader.finish())
        co_return std::move(*stubs);
    // Something the streaming reader leaves to the tree (an error report, odd
    // markup): ask again and read the whole answer, which says what is wrong.
    TallyDocument document = co_await exportRequest(std::move(request));
    co_return TallyVoucherStubList::of(tally_xml::parseVoucherStubs(document));
}

QCoro::Task<std::string> TallyClient::send(std::string request)
{
    QByteArray body = QByteArray::fromStdString(request);
    request = std::string();
    const Limits limits{m_options.connectTimeout, m_options.receiveTimeout, m_options.maxAnswerBytes};
    Exchange answer = co_await exchange(&m_network, ++m_exchanges, QUrl(QString::fromStdString(m_baseUrl + "/")),
                                        std::move(body), limits);
    switch (answer.outcome) {
    case Outcome::NotAnswering:
        throw TallyException(notAnsweringMessage());
    case Outcome::TimedOut:
    case Outcome::Failed:
        throw TallyException("Could not send to Tally (" + answer.detail + ").");
    case Outcome::Answered:
        break;
    }
    co_return answer.decoder.finish();
}

} // namespace veltrix
