#pragma once

// A small HTTP/1.1 server on raw sockets, for TallyPrime's port. Its own rather
// than a library's because the faults need what no library offers: closing a
// connection before any status line, cutting an answer short, or holding a
// connection open without ever answering. One thread per connection,
// keep-alive, Content-Length or chunked request bodies, Expect: 100-continue.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltrix::tally_sim {

struct HttpRequest {
    std::string method;
    std::string target;
    std::string body;
};

// Bytes of an answer kept elsewhere: `text` stays valid while `owner` lives.
struct SharedText {
    std::shared_ptr<const void> owner;
    std::string_view text;

    std::string_view operator*() const { return text; }
    const std::string_view *operator->() const { return &text; }
};

struct HttpReply {
    enum class Ending {
        Answer, // status line, headers and the whole body
        DropWithoutAnswer, // close at once: the client sees no status line
        DropMidAnswer, // status line, headers and half the body, then close
        Hang, // no answer; hold the connection until the client or the server goes
        Flood, // status line, chunked body: `body`, then filler up to `floodBytes` in all
        Trickle, // the whole answer with its length, one byte every `interval`
    };
    Ending ending = Ending::Answer;
    int status = 200;
    std::string contentType = "text/xml; charset=utf-16";
    // The body is `body`, then every part in order, then `tail`: large answers
    // are gathered from kept fragments rather than copied into one string.
    std::string body;
    std::vector<SharedText> parts;
    std::string tail;
    std::int64_t floodBytes = 0;
    std::chrono::milliseconds interval{0};
};

class HttpWire {
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    explicit HttpWire(Handler handler);
    ~HttpWire();
    HttpWire(const HttpWire &) = delete;
    HttpWire &operator=(const HttpWire &) = delete;

    // Binds host:port (port 0 picks a free one). Throws std::runtime_error.
    void listen(const std::string &host, std::uint16_t port);
    std::uint16_t port() const { return m_port; }
    void start();
    // Closes the port and every connection, and waits for their threads.
    void stop();
    // Waits for `duration` unless the wire stops first; false when stopping.
    bool pause(std::chrono::milliseconds duration);
    // Bytes that Flood answers put on the wire so far (a client that stops
    // reading at its bound leaves most of a flood unsent).
    std::int64_t floodedBytes() const { return m_flooded.load(); }
    void resetFloodedBytes() { m_flooded = 0; }

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection &connection);
    void reapFinished();
    bool stopping() const { return m_stopping.load(); }

    Handler m_handler;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::int64_t> m_flooded{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace veltrix::tally_sim
