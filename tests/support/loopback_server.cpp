/*
 * Runs an httplib server on its own thread and sends GET, POST, PUT, DELETE and PATCH requests
 * through one lambda, which records the request, asks the current handler for a canned answer and
 * copies that into the HTTP response. The test's thread and the server's threads share the
 * handler, the recorded requests and the stopping flag under m_mutex. The constructor waits up to
 * 10 seconds for the loop to run; the destructor releases held answers before it stops the server
 * and joins the thread.
 */
#include "support/loopback_server.h"

#include <httplib.h>

#include <QTcpServer>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace veltrix::test {

LoopbackServer::LoopbackServer(Handler handler)
    : m_server(std::make_unique<httplib::Server>()), m_handler(std::move(handler))
{
    if (!m_handler)
        m_handler = [](const RecordedRequest &) { return CannedResponse{}; };

    // One request per connection: the server never waits on an idle keep-alive
    // connection when it stops.
    m_server->set_keep_alive_max_count(1);
    // Method handlers (unlike a pre-routing handler) see the request body.
    const auto handle = [this](const httplib::Request &request, httplib::Response &response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.target = request.target;
        const auto question = request.target.find('?');
        // Without a "?" `question` is npos and substr takes the whole target. "/a?b=1" gives path
        // "/a" and query "b=1".
        recorded.path = request.target.substr(0, question);
        if (question != std::string::npos)
            recorded.query = request.target.substr(question + 1);
        for (const auto &[name, value] : request.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // A header sent more than once keeps a single value, the last one visited.
            recorded.headers[lower] = value;
        }
        recorded.body = request.body;

        Handler handler;
        {
            // The request is recorded before its handler runs, so a test can see it even while the
            // answer hangs. The handler is copied out and called without the lock: it may itself
            // call setHandler() or requests(), which would otherwise deadlock.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(recorded);
            handler = m_handler;
        }
        const CannedResponse canned = handler(recorded);
        if (canned.hang) {
            // Bounded, so that a broken test cannot keep the server thread forever.
            std::unique_lock lock(m_mutex);
            // Waiting gives up the lock, so other requests and the accessors go on. The flag is
            // tested first, so a request that comes in during shutdown does not wait at all. The
            // canned answer is still sent afterwards.
            m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_stopping; });
        }
        response.status = canned.status;
        response.set_content(canned.body, canned.contentType.c_str());
    };
    m_server->Get(".*", handle);
    m_server->Post(".*", handle);
    m_server->Put(".*", handle);
    m_server->Delete(".*", handle);
    m_server->Patch(".*", handle);
    // Bound here and not in the thread, so that m_port is set before anyone can ask for it.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer()
{
    {
        // Set under the mutex, so that a handler between testing the flag and falling asleep
        // cannot miss the notification. It comes before stop() and join(), which could otherwise
        // wait out a hanging answer's 10 seconds.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackServer::setHandler(Handler handler)
{
    // Counts from the next request on; one that has already copied the old handler finishes with
    // it.
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void LoopbackServer::answer(int status, std::string body, std::string contentType)
{
    setHandler([status, body = std::move(body), contentType = std::move(contentType)](const RecordedRequest &) {
        return CannedResponse{status, body, contentType};
    });
}

QUrl LoopbackServer::apiBaseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_port));
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    // Returns a copy, which the caller can read while the server goes on recording.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

RecordedRequest LoopbackServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? RecordedRequest{} : m_requests.back();
}

std::size_t LoopbackServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

int refusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() gives 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace veltrix::test
