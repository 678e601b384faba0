#include "features/tally/gateway/tally_client.h"

#include "features/tally/gateway/gateway_log.h"
#include "features/tally/gateway/tally_voucher_parsers.h"

#include "core/curl_transport.h"

#include <exception>
#include <functional>
#include <string_view>

namespace veltrix {

namespace {

using PieceSink = std::function<void(std::string_view)>;
using LengthSink = std::function<void(std::int64_t)>;

constexpr std::size_t kReceiveBufferBytes = 512 * 1024;

enum class Outcome { Answered, NotAnswering, TimedOut, Failed };

struct Exchange {
    Outcome outcome = Outcome::Failed;
    tally_xml::TallyDecoder decoder; // the answer, decoded as it arrived, when answered
    std::string detail; // what went wrong, when timed out or failed
};

struct Limits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds receive;
    std::chrono::milliseconds deadline;
    std::int64_t maxBytes;
};

std::string describeDuration(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    if (ms % 60'000 == 0 && ms >= 120'000)
        return std::to_string(ms / 60'000) + " minutes";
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

Exchange failed(std::string detail)
{
    return {Outcome::Failed, {}, std::move(detail)};
}

// One HTTP exchange with TallyPrime: a GET when there is no body, else a POST
// that is never sent twice. Never throws for a failure of the exchange. The
// answer is decoded (or given to `sink`) piece by piece straight from curl's
// buffer as it arrives, on this thread: nothing holds the raw answer, and
// nothing reads the socket faster than the decoding goes.
QCoro::Task<Exchange> exchange(CurlTransport &transport, std::string url, std::optional<std::string> body,
                               Limits limits, const PieceSink *sink = nullptr, const LengthSink *lengthSink = nullptr)
{
    Exchange answer;
    CurlTransport::Request request;
    request.method = body ? CurlTransport::Method::Post : CurlTransport::Method::Get;
    request.url = std::move(url);
    // Each exchange on a connection of its own, closed afterwards: a kept
    // connection that TallyPrime closed without saying so would fail a request
    // that a fresh one carries.
    request.freshConnection = true;
    request.headers.emplace_back("Connection: close");
    if (body)
        request.headers.emplace_back("Content-Type: text/xml; charset=utf-8");
    request.body = std::move(body);
    // TallyPrime is on this PC or the office network; its books never go through a proxy.
    request.systemProxy = false;
    request.connectTimeout = limits.connect;
    request.receiveTimeout = limits.receive;
    request.deadline = limits.deadline;
    request.maxBodyBytes = limits.maxBytes;
    // Large answers in large pieces: every piece costs a round through the
    // event loop and the decoder.
    request.receiveBufferBytes = kReceiveBufferBytes;
    tally_xml::TallyDecoder &decoder = answer.decoder;
    if (sink) {
        request.onBody = [sink](std::string_view piece) { (*sink)(piece); };
        if (lengthSink)
            request.onLength = [lengthSink](std::int64_t length) { (*lengthSink)(length); };
    } else {
        request.onBody = [&decoder](std::string_view piece) { decoder.feed(piece); };
        request.onLength = [&decoder](std::int64_t length) { decoder.expect(static_cast<std::size_t>(length)); };
    }

    CurlTransport::Response response;
    {
        // Destroyed before the decoder it feeds: a caller that goes away stops the transfer.
        const CurlTransport::Pending transfer = transport.start(std::move(request));
        response = co_await transfer;
    }

    if (response.tooLarge)
        co_return failed("the answer is larger than " + describeSize(limits.maxBytes));
    if (!response.failure) {
        if (response.status >= 200 && response.status <= 299) {
            answer.outcome = Outcome::Answered;
            co_return answer;
        }
        // The status says it all; the URL stays out of the message.
        std::string detail = "HTTP " + std::to_string(response.status);
        if (!response.reason.empty())
            detail += " " + response.reason;
        co_return failed(std::move(detail));
    }
    switch (*response.failure) {
    case HttpFailure::Kind::ConnectTimeout:
        co_return Exchange{Outcome::NotAnswering, {}, {}};
    case HttpFailure::Kind::ReceiveTimeout:
        if (response.pastDeadline)
            co_return Exchange{
                Outcome::TimedOut, {}, "TallyPrime's answer took longer than " + describeDuration(limits.deadline)};
        co_return Exchange{Outcome::TimedOut, {}, "TallyPrime did not answer within " + describeDuration(limits.receive)};
    case HttpFailure::Kind::NotResent:
        co_return failed("the connection closed before TallyPrime answered");
    case HttpFailure::Kind::Connection:
    case HttpFailure::Kind::Status:
        break;
    }
    // Refused, or no such host: nothing is listening there. Once the request
    // went out, the connection broke under the answer.
    if (!response.requestSent)
        co_return Exchange{Outcome::NotAnswering, {}, {}};
    co_return failed("Connection closed");
}

} // namespace

TallyClient::TallyClient(std::string host, int port, TallyClientOptions options)
    : m_baseUrl("http://" + host + ":" + std::to_string(port)), m_options(options),
      m_transport(std::make_unique<CurlTransport>())
{
}

TallyClient::~TallyClient() = default;

std::string TallyClient::notAnsweringMessage() const
{
    return "TallyPrime is not answering on " + m_baseUrl + ". Is it open, with its port switched on?";
}

QCoro::Task<bool> TallyClient::isRunning()
{
    try {
        const Limits limits{m_options.connectTimeout, m_options.runningTimeout, m_options.runningDeadline,
                            m_options.runningMaxBytes};
        Exchange answer = co_await exchange(*m_transport, m_baseUrl + "/", std::nullopt, limits);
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
    } catch (const std::exception &error) {
        // The release is only shown when known; the companies probe that
        // follows reports a TallyPrime that stopped answering.
        qCDebug(lcGateway) << "Release probe failed:" << error.what();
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
    const Limits limits{m_options.connectTimeout, m_options.receiveTimeout, m_options.deadline, m_options.maxAnswerBytes};
    Exchange answer = co_await exchange(*m_transport, m_baseUrl + "/", std::move(request), limits);
    raiseUnlessAnswered(answer, notAnsweringMessage());
    co_return answer.decoder.finishDocument();
}

QCoro::Task<tally_xml::DecodedAnswer> TallyClient::exportAnswer(std::string request)
{
    const Limits limits{m_options.connectTimeout, m_options.receiveTimeout, m_options.deadline, m_options.maxAnswerBytes};
    Exchange answer = co_await exchange(*m_transport, m_baseUrl + "/", std::move(request), limits);
    raiseUnlessAnswered(answer, notAnsweringMessage());
    co_return answer.decoder.finishDecoded();
}

QCoro::Task<TallyVoucherStubList> TallyClient::voucherStubs(std::string request)
{
    tally_xml::VoucherStubReader reader;
    const PieceSink sink = [&reader](std::string_view piece) { reader.feed(piece); };
    const LengthSink length = [&reader](std::int64_t bytes) { reader.expect(static_cast<std::size_t>(bytes)); };
    const Limits limits{m_options.connectTimeout, m_options.receiveTimeout, m_options.deadline, m_options.maxAnswerBytes};
    Exchange answer = co_await exchange(*m_transport, m_baseUrl + "/", request, limits, &sink, &length);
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
    const Limits limits{m_options.connectTimeout, m_options.receiveTimeout, m_options.deadline, m_options.maxAnswerBytes};
    Exchange answer = co_await exchange(*m_transport, m_baseUrl + "/", std::move(request), limits);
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
