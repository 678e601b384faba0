#pragma once

// A real HTTP server on 127.0.0.1 (a free port) for the backend tests. It runs
// in its own thread, records every request and answers through a handler that a
// test can replace; it stops when it goes out of scope.

#include <QUrl>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace veltrix::test {

struct RecordedRequest {
    std::string method;
    std::string target; // path and query exactly as sent
    std::string path; // without the query, still percent-encoded
    std::string query; // after "?", still percent-encoded
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    bool hasHeader(const std::string &lowerName) const { return headers.count(lowerName) > 0; }
    std::string header(const std::string &lowerName) const
    {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct CannedResponse {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    bool hang = false; // never answer (until the server stops)
};

class LoopbackServer {
public:
    using Handler = std::function<CannedResponse(const RecordedRequest &)>;

    explicit LoopbackServer(Handler handler = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    void setHandler(Handler handler);
    // Every answer the same.
    void answer(int status, std::string body, std::string contentType = "application/json");

    int port() const { return m_port; }
    // http://127.0.0.1:<port>/api/v1
    QUrl apiBaseUrl() const;

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;
    std::size_t requestCount() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopping = false;
    Handler m_handler;
    std::vector<RecordedRequest> m_requests;
};

// A port on 127.0.0.1 on which nothing listens: connecting is refused.
int refusedPort();

} // namespace veltrix::test
