/*
 * Serves HTTP over IPv4 sockets with one thread per connection; the handler turns a request into a
 * reply, and the reply's ending decides how it leaves: whole, cut short, byte by byte, as a flood,
 * or not at all. listen() has to come before start(), because the accept loop polls the socket
 * that listen() opened. The accept thread adds connections to a list under the mutex and reaps the
 * finished ones; stop() takes over what is left and joins it. Waits for incoming data run in short
 * slices, so that the shared stop flag is noticed on a silent connection too.
 */
#include "tally_sim/http_wire.h"

#include "tally_sim/sim_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace veltrix::tally_sim {

namespace {

// Limits how much may pile up while the end of a header, chunk-size line or trailer is still being
// sought. It is tested before a read, so the buffer can pass it by one read of up to 64 KiB.
constexpr std::size_t kMaxHeader = 64 * 1024;
// A Content-Length above this, 268435456 bytes, ends the connection without a reply.
constexpr std::size_t kMaxBody = 256 * 1024 * 1024;

std::string_view reasonOf(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Loops because send() may take only part of the data. After false an unknown part has already
// gone out, so callers give up the connection instead of trying again.
bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the pieces in order, at most `limit` bytes of them, gathering many
// pieces per system call.
bool sendPieces(int fd, const std::vector<std::string_view> &pieces, std::size_t limit)
{
    // Stays below the 1024 vectors Linux accepts in one call.
    constexpr std::size_t kBatch = 512;
    std::size_t index = 0;
    std::size_t offset = 0; // into pieces[index]
    while (index < pieces.size() && limit > 0) {
        iovec vectors[kBatch];
        std::size_t count = 0;
        std::size_t batchBytes = 0;
        for (std::size_t i = index; i < pieces.size() && count < kBatch && batchBytes < limit; ++i) {
            // Only the first piece of a batch can have been partly sent by the call before.
            const std::size_t skip = i == index ? offset : 0;
            std::size_t len = pieces[i].size() - skip;
            // Clips the piece that crosses the limit: with limit 10 and pieces of 6 and 8 bytes,
            // the vectors are 6 and 4 long.
            len = std::min(len, limit - batchBytes);
            if (len == 0)
                continue;
            vectors[count].iov_base = const_cast<char *>(pieces[i].data() + skip);
            vectors[count].iov_len = len;
            ++count;
            batchBytes += len;
        }
        // Only empty pieces were left, so there is nothing to send.
        if (count == 0)
            break;
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        std::size_t sent = static_cast<std::size_t>(n);
        limit -= sent;
        // Moves index and offset past what the kernel took. If 9 bytes of pieces sized 6 and 8
        // went out, the first is done and the next batch starts at offset 3 of the second.
        while (sent > 0 && index < pieces.size()) {
            const std::size_t left = pieces[index].size() - offset;
            if (sent >= left) {
                sent -= left;
                ++index;
                offset = 0;
            } else {
                offset += sent;
                sent = 0;
            }
        }
        // The walk above stops as soon as sent reaches 0, so empty pieces right after that point
        // are skipped here.
        while (index < pieces.size() && pieces[index].size() == offset) {
            ++index;
            offset = 0;
        }
    }
    return true;
}

// Reading with a stop check: waits in short polls so a stopping wire is
// noticed even when no shutdown reached this socket.
class Reader {
public:
    Reader(int fd, const std::atomic<bool> &stopping) : m_fd(fd), m_stopping(stopping) { }

    // Appends what arrives to `buffer`; false on close, error or stop.
    bool fill(std::string &buffer)
    {
        for (;;) {
            if (m_stopping.load())
                return false;
            pollfd p{m_fd, POLLIN, 0};
            // The timeout bounds how long a stop can go unnoticed on a silent connection to about
            // 100 ms.
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the peer closed its sending side; it ends the reading just as an error
            // does.
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

private:
    int m_fd;
    const std::atomic<bool> &m_stopping;
};

// Returns the first match, comparing names without case and trimming the value. A missing header
// and a blank one both give an empty string, so callers cannot tell them apart.
std::string headerValue(std::string_view headers, std::string_view name)
{
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find("\r\n", pos);
        // The header block is cut off before its blank line, so its last line has no line break of
        // its own.
        if (end == std::string_view::npos)
            end = headers.size();
        const std::string_view line = headers.substr(pos, end - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsNoCase(trim(line.substr(0, colon)), name))
            return std::string(trim(line.substr(colon + 1)));
        pos = end + 2;
    }
    return {};
}

} // namespace

HttpWire::HttpWire(Handler handler) : m_handler(std::move(handler)) { }

// The threads use this object, so they have to be joined before its members go away.
HttpWire::~HttpWire()
{
    stop();
}

// Throws on failure, with the descriptor closed and reset to -1 where one had been opened.
void HttpWire::listen(const std::string &host, std::uint16_t port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // Lets a restarted program bind the port while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Accepts dotted addresses only; a host name such as localhost is refused.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        ::close(m_listenFd);
        m_listenFd = -1;
        throw std::runtime_error("not an IPv4 address: " + host);
    }
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listenFd, 64) != 0) {
        // Taken before close(), which may overwrite errno.
        const std::string reason = std::strerror(errno);
        ::close(m_listenFd);
        m_listenFd = -1;
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + reason);
    }
    // With port 0 the system picks a free port, so the real number is read back from the socket.
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
}

void HttpWire::start()
{
    // Cleared before the thread exists, or the accept loop could see an old stop and end at once.
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The order matters: raise the flag, wake the waiters, join the accept thread so that no
// connection can be added, and only then take the list and join its threads.
void HttpWire::stop()
{
    // A repeated call, such as the destructor's after an explicit stop(), returns here once the
    // accept thread has been joined.
    if (m_stopping.exchange(true) && !m_acceptThread.joinable())
        return;
    {
        // Taking the mutex after setting the flag keeps a pause() that has just tested the flag,
        // but is not yet waiting, from missing the notification.
        std::lock_guard lock(m_mutex);
        m_wake.notify_all();
    }
    // Shut down but not closed yet, since the accept thread may still be polling this descriptor
    // number.
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    // Joined from a local list without the lock, because a thread inside pause() needs the mutex
    // to wake up; joining under it would deadlock.
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
        // Wakes threads blocked in a send; the descriptors stay open until joined.
        for (auto &c : connections)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto &c : connections) {
        if (c->thread.joinable())
            c->thread.join();
        ::close(c->fd);
    }
}

// True when the whole duration passed, false when the wire is stopping. The predicate also covers
// spurious wakeups.
bool HttpWire::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return stopping(); });
}

void HttpWire::reapFinished()
{
    // Finished connections are moved out under the lock and joined after it is released, so other
    // users of the mutex don't wait for the joins.
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &c : finished) {
        c->thread.join();
        ::close(c->fd);
    }
}

void HttpWire::acceptLoop()
{
    while (!stopping()) {
        pollfd p{m_listenFd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        // Runs on every round, timeouts included, so finished connections are cleared within about
        // 200 ms even when no new client comes.
        reapFinished();
        if (ready <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Turns off Nagle's algorithm, so small writes such as the single bytes of a trickled
        // reply are not held back to be merged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // Stays valid after the move below, as only the owning pointer moves into the list and not
        // the Connection itself.
        Connection *raw = connection.get();
        std::lock_guard lock(m_mutex);
        // Checked again because the stop may have begun after the poll; such a client is closed
        // without getting a thread.
        if (stopping()) {
            ::close(fd);
            break;
        }
        m_connections.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] {
            serve(*raw);
            // The client sees the close now; the descriptor itself is closed
            // when the thread is reaped, so its number cannot be reused early.
            ::shutdown(raw->fd, SHUT_RDWR);
            // Set last, since it allows the reaper to join this thread and close the descriptor.
            raw->done = true;
        });
    }
}

// Handles requests one after another until the connection is given up; any return ends it. The
// caller then shuts the socket down.
void HttpWire::serve(Connection &connection)
{
    const int fd = connection.fd;
    Reader reader(fd, m_stopping);
    // Lives across requests: bytes read beyond the current one are the start of the next.
    std::string buffer;
    while (!stopping()) {
        std::size_t headerEnd;
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeader || !reader.fill(buffer))
                return;
        }
        const std::string head = buffer.substr(0, headerEnd);
        buffer.erase(0, headerEnd + 4);

        HttpRequest request;
        const std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const std::string headers = lineEnd == std::string::npos ? std::string() : head.substr(lineEnd + 2);
        // For "POST / HTTP/1.1" the spaces are at 4 and 6, giving "POST", "/" and "HTTP/1.1". A
        // line with fewer than two spaces drops the connection unanswered.
        const std::size_t sp1 = requestLine.find(' ');
        const std::size_t sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
        if (sp2 == std::string::npos)
            return;
        request.method = requestLine.substr(0, sp1);
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string version = requestLine.substr(sp2 + 1);
        const std::string connectionHeader = headerValue(headers, "Connection");
        // HTTP/1.1 connections persist unless the client says close; for other versions the client
        // has to ask for keep-alive.
        bool keepAlive = version == "HTTP/1.1" ? !equalsNoCase(connectionHeader, "close")
                                               : equalsNoCase(connectionHeader, "keep-alive");

        // Such a client may hold its body back until it gets this interim answer, so it goes out
        // before the body is read.
        if (equalsNoCase(headerValue(headers, "Expect"), "100-continue")) {
            const std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!sendAll(fd, cont.data(), cont.size()))
                return;
        }
        // Chunked framing takes precedence; a Content-Length sent along with it is not looked at.
        if (containsNoCase(headerValue(headers, "Transfer-Encoding"), "chunked")) {
            for (;;) {
                std::size_t sizeEnd;
                while ((sizeEnd = buffer.find("\r\n")) == std::string::npos) {
                    if (buffer.size() > kMaxHeader || !reader.fill(buffer))
                        return;
                }
                // Sizes are hexadecimal, so "1a" means 26 bytes. Parsing stops at the first other
                // character, which leaves out a chunk extension after a semicolon.
                const std::size_t size = std::strtoull(buffer.substr(0, sizeEnd).c_str(), nullptr, 16);
                buffer.erase(0, sizeEnd + 2);
                if (size == 0) {
                    // Trailers, up to the empty line.
                    std::size_t end;
                    // A line break at position 0 is the empty line that ends the trailers;
                    // complete lines before it are thrown away.
                    while ((end = buffer.find("\r\n")) != 0) {
                        if (end != std::string::npos) {
                            buffer.erase(0, end + 2);
                            continue;
                        }
                        if (buffer.size() > kMaxHeader || !reader.fill(buffer))
                            return;
                    }
                    buffer.erase(0, 2);
                    break;
                }
                if (request.body.size() + size > kMaxBody)
                    return;
                // The extra 2 bytes are the line break after the chunk data, erased below but not
                // added to the body.
                while (buffer.size() < size + 2) {
                    if (!reader.fill(buffer))
                        return;
                }
                request.body.append(buffer, 0, size);
                buffer.erase(0, size + 2);
            }
        } else {
            // Without the header the body is taken as empty.
            const std::string lengthText = headerValue(headers, "Content-Length");
            const std::size_t length = lengthText.empty() ? 0 : std::strtoull(lengthText.c_str(), nullptr, 10);
            if (length > kMaxBody)
                return;
            while (buffer.size() < length) {
                if (!reader.fill(buffer))
                    return;
            }
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
        }

        // Runs on this connection's thread, so several connections can be inside the handler at
        // the same time.
        HttpReply reply = m_handler(request);
        if (stopping())
            return;
        switch (reply.ending) {
        case HttpReply::Ending::DropWithoutAnswer:
            return;
        case HttpReply::Ending::Hang:
            // Hold the connection until the client hangs up or the wire stops.
            for (;;) {
                if (stopping())
                    return;
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    // What the client still sends is read and discarded; left unread, it would
                    // make poll() return at once on every round.
                    char sink[4096];
                    if (::recv(fd, sink, sizeof sink, 0) <= 0)
                        return;
                }
            }
        case HttpReply::Ending::Flood: {
            const std::string opening = "HTTP/1.1 " + std::to_string(reply.status) + " "
                                        + std::string(reasonOf(reply.status)) + "\r\nContent-Type: " + reply.contentType
                                        + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
            if (!sendAll(fd, opening.data(), opening.size()))
                return;
            const std::string filler(64 * 1024, ' ');
            // The reply's body goes first as one chunk, then spaces fill up the rest. With
            // floodBytes 100000 and a 10-byte body the chunks are 10, 65536 and 34454 bytes.
            std::int64_t sent = 0;
            while (sent < reply.floodBytes && !stopping()) {
                const std::string_view piece = sent == 0 && !reply.body.empty()
                                                   ? std::string_view(reply.body)
                                                   : std::string_view(filler).substr(
                                                       0, static_cast<std::size_t>(
                                                              std::min<std::int64_t>(reply.floodBytes - sent, 64 * 1024)));
                char size[32];
                const int sizeLength = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                if (!sendAll(fd, size, static_cast<std::size_t>(sizeLength)) || !sendAll(fd, piece.data(), piece.size())
                    || !sendAll(fd, "\r\n", 2))
                    return;
                sent += static_cast<std::int64_t>(piece.size());
                // Counts payload only, without the chunk framing, and grows while the flood is
                // still running.
                m_flooded += static_cast<std::int64_t>(piece.size());
            }
            // The zero-size chunk ends the body. Its result is not needed, as the connection
            // closes either way.
            sendAll(fd, "0\r\n\r\n", 5);
            return;
        }
        case HttpReply::Ending::Trickle: {
            const std::string opening = "HTTP/1.1 " + std::to_string(reply.status) + " "
                                        + std::string(reasonOf(reply.status)) + "\r\nContent-Type: " + reply.contentType
                                        + "\r\nContent-Length: " + std::to_string(reply.body.size())
                                        + "\r\nConnection: close\r\n\r\n";
            if (!sendAll(fd, opening.data(), opening.size()))
                return;
            // The pause comes before each byte but the first, so a 5-byte body takes four
            // intervals. A stop during a pause ends the reply early.
            for (std::size_t i = 0; i < reply.body.size(); ++i) {
                if ((i > 0 && !pause(reply.interval)) || !sendAll(fd, reply.body.data() + i, 1))
                    return;
            }
            return;
        }
        case HttpReply::Ending::Answer:
        case HttpReply::Ending::DropMidAnswer: {
            // The full length is announced even for DropMidAnswer, which is how the client can
            // tell that the body was cut short.
            std::size_t length = reply.body.size() + reply.tail.size();
            for (const auto &part : reply.parts)
                length += part->size();
            std::string header = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reasonOf(reply.status))
                                 + "\r\nContent-Type: " + reply.contentType
                                 + "\r\nContent-Length: " + std::to_string(length) + "\r\n";
            if (!keepAlive)
                header += "Connection: close\r\n";
            header += "\r\n";
            // These are views into header and reply, so both must stay unchanged until
            // sendPieces() returns.
            std::vector<std::string_view> pieces;
            pieces.reserve(reply.parts.size() + 3);
            pieces.emplace_back(header);
            pieces.emplace_back(reply.body);
            for (const auto &part : reply.parts)
                pieces.emplace_back(*part);
            pieces.emplace_back(reply.tail);
            const bool whole = reply.ending == HttpReply::Ending::Answer;
            // The header always counts in full and only the body is halved: of 1001 body bytes, a
            // dropped answer sends 500.
            if (!sendPieces(fd, pieces, header.size() + (whole ? length : length / 2)))
                return;
            if (!whole)
                return;
            break;
        }
        }
        if (!keepAlive)
            return;
    }
}

} // namespace veltrix::tally_sim
