#pragma once

// The HTTP side of every TallyPrime conversation: one TallyPrime at one host and
// port, XML posted to "/", answers read as raw bytes and decoded by tally_xml.

#include "features/tally/gateway/tally_company_info.h"
#include "features/tally/gateway/tally_decoder.h"
#include "features/tally/gateway/tally_voucher_stubs.h"
#include "features/tally/gateway/tally_xml.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrix {

class CurlTransport;

struct TallyClientOptions {
    // Until the request has gone out on an open connection.
    std::chrono::milliseconds connectTimeout{5'000};
    // Longest silence while waiting for the answer and between its pieces.
    std::chrono::milliseconds receiveTimeout{600'000};
    // The longest a whole export or import may take, however steadily
    // TallyPrime trickles its answer (the receive timeout counts only silence).
    std::chrono::milliseconds deadline{1'800'000};
    // The receive timeout of the running probe, which runs on every check,
    // and the longest the whole probe may take.
    std::chrono::milliseconds runningTimeout{5'000};
    std::chrono::milliseconds runningDeadline{15'000};
    // Larger answers are refused rather than held in memory: the biggest
    // voucher exports of real books stay far below this.
    std::int64_t maxAnswerBytes = std::int64_t{1} << 30;
    // The running probe's answer is one short line.
    std::int64_t runningMaxBytes = 64 * 1024;
};

// Cheap to make; made anew for every check, sync and delivery. Every request is
// independent (its own connection, nothing retried, nothing kept), so calls may
// overlap. The client must outlive the tasks it hands out.
class TallyClient {
public:
    TallyClient(std::string host, int port, TallyClientOptions options = {});
    ~TallyClient();

    TallyClient(const TallyClient &) = delete;
    TallyClient &operator=(const TallyClient &) = delete;

    // "http://" + host + ":" + port, the host text unchanged.
    const std::string &baseUrl() const { return m_baseUrl; }
    // What the user is told when nothing answers at baseUrl().
    std::string notAnsweringMessage() const;

    // GET "/": true when the answer says "Running". Never throws.
    QCoro::Task<bool> isRunning();
    // "TallyPrime " and the release, or nullopt on any failure. Never throws.
    QCoro::Task<std::optional<std::string>> version();
    // The companies open in TallyPrime. Throws as exportRequest does.
    QCoro::Task<std::vector<TallyCompanyInfo>> companies();

    // Posts an export request and parses the answer. Throws TallyException for a
    // failed exchange, an answer that is not XML, or an error that TallyPrime
    // reports in its answer.
    QCoro::Task<TallyDocument> exportRequest(std::string request);
    // The same exchange, the answer decoded as it arrives but not parsed: the
    // caller parses it (tally_xml::parseDecoded), where and when it likes.
    // Throws for a failed exchange; what the answer says is found by parsing.
    QCoro::Task<tally_xml::DecodedAnswer> exportAnswer(std::string request);
    // Posts a voucherStubsRequest and reads the stubs as the answer arrives,
    // holding neither the answer nor its tree (a big company's answer runs to
    // hundreds of megabytes). An answer the streaming reader leaves to the tree
    // is asked for again and read whole. Throws as exportRequest does.
    QCoro::Task<TallyVoucherStubList> voucherStubs(std::string request);
    // Posts a request whose answer the caller reads itself (imports) and returns
    // the decoded answer. The request goes out at most once: a connection that
    // closes before TallyPrime answers fails rather than being sent again.
    QCoro::Task<std::string> send(std::string request);

private:
    std::string m_baseUrl;
    TallyClientOptions m_options;
    std::unique_ptr<CurlTransport> m_transport;
};

} // namespace veltrix
