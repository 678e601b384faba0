#pragma once

#include "core/http_failure.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace veltrix {

// HTTP requests through libcurl's multi-socket interface, driven by Qt's event
// loop (one socket notifier per direction of each socket, one timer for curl).
// Qt's own HTTP stack leaves Nagle's algorithm on and hides its sockets, so
// every request with a body stalled on the server's delayed ACK; curl sets
// TCP_NODELAY. Connections are kept in the multi handle and reused.
//
// The transport itself decides nothing about its peers (the service, or
// TallyPrime): it sends what it is given and reports how the exchange ended.
// It never prints anything (curl's verbose output stays off), so neither the
// URL nor a header can reach a log.
class CurlTransport final : public QObject {
public:
    enum class Method { Get, Post, Put, Delete };

    struct Request {
        Method method = Method::Get;
        std::string url;
        std::vector<std::string> headers; // "Name: value"
        // Sent once, never rewound: a connection that dies after taking some of
        // it fails the request instead of sending it again.
        std::optional<std::string> body;
        std::chrono::milliseconds connectTimeout{15000}; // until the request goes out on a connection
        std::chrono::milliseconds receiveTimeout{30000}; // longest silence afterwards
        // The longest the whole exchange may take, however steadily the answer
        // trickles in (a ReceiveTimeout, or a ConnectTimeout before the request
        // went out); 0 for none.
        std::chrono::milliseconds deadline{0};
        // The system's proxy settings, as Qt finds them; off for peers that are
        // never reached through one.
        bool systemProxy = true;
        // A new connection, closed after the exchange, instead of a kept one.
        bool freshConnection = false;
        // Larger answers stop the transfer (`tooLarge`); 0 for no limit.
        std::int64_t maxBodyBytes = 0;
        // When set, the answer's bytes go here as they arrive instead of into
        // Response::body, straight from curl's buffer.
        std::function<void(std::string_view)> onBody;
        // How much curl reads from the socket at once; 0 for curl's default.
        std::size_t receiveBufferBytes = 0;
        // Told the answer's announced length, when there is one, before its first byte.
        std::function<void(std::int64_t)> onLength;
    };

    struct Response {
        std::optional<HttpFailure::Kind> failure; // unset: a complete answer with `status`
        int status = 0; // 0 when no status line arrived
        std::string reason; // the status line's reason phrase
        std::string body;
        bool requestSent = false; // the request went out on a connection
        bool tooLarge = false; // stopped at maxBodyBytes (a Connection failure)
        bool pastDeadline = false; // stopped at the deadline (a timeout)
    };

private:
    struct Transfer;

public:
    // Awaiting a transfer; destroying it (the coroutine that holds it is
    // destroyed, its caller closed) stops the transfer at once.
    class Pending {
    public:
        Pending(CurlTransport *transport, std::uint64_t id) : m_transport(transport), m_id(id) { }
        Pending(Pending &&other) noexcept;
        Pending(const Pending &) = delete;
        Pending &operator=(const Pending &) = delete;
        Pending &operator=(Pending &&) = delete;
        ~Pending();

        // A plain copyable awaiter: the transfer stays owned by the Pending.
        struct Waiter {
            QPointer<CurlTransport> transport;
            std::uint64_t id;
            bool await_ready() const noexcept;
            void await_suspend(std::coroutine_handle<> waiting);
            Response await_resume();
        };
        Waiter operator co_await() const noexcept { return Waiter{m_transport, m_id}; }

    private:
        QPointer<CurlTransport> m_transport;
        std::uint64_t m_id;
    };

    CurlTransport();
    ~CurlTransport() override;
    CurlTransport(const CurlTransport &) = delete;
    CurlTransport &operator=(const CurlTransport &) = delete;

    // Starts the request at once; co_await the result for its answer.
    Pending start(Request request);

private:
    struct Sockets;
    friend struct CurlHooks;

    void watchSocket(std::intptr_t socket, int what);
    void drive(std::intptr_t socket, int events);
    void collectFinished();
    void finish(Transfer &transfer, std::optional<HttpFailure::Kind> forced);
    void wake(std::uint64_t id);
    // A transfer that read for its slice waits for the event loop's next round.
    void pauseForLoop(Transfer &transfer);
    void resumeAfterLoop(std::uint64_t id);
    void watchdogFired(std::uint64_t id);
    void drop(std::uint64_t id);

    void *m_multi = nullptr;
    QTimer m_curlTimer;
    std::map<std::intptr_t, std::unique_ptr<Sockets>> m_sockets;
    std::map<std::uint64_t, std::unique_ptr<Transfer>> m_transfers;
    std::uint64_t m_nextId = 1;
};

} // namespace veltrix
