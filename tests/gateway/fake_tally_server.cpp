/*
 * Serves canned HTTP replies over loopback sockets and offers two kinds of unreachable port. Bytes
 * read from a connection gather in a buffer of its own until takeRequest can cut a complete
 * request off the front; that request is recorded, then handed to the handler, whose reply decides
 * whether bytes are written, the connection is closed or nothing happens. This runs in Qt signal
 * handlers, so the owning thread's event loop must turn before a request is seen. The port helpers
 * need no event loop.
 */
#include "gateway/fake_tally_server.h"

#include <QPointer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace veltrix::testing {

QByteArray FakeRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        // Only the argument is lowered here, because takeRequest has already lowered the stored
        // names. The first of several equal headers wins.
        if (key == name.toLower())
            return value;
    }
    return {};
}

FakeReply FakeReply::http(int status, const QByteArray &reason, const QByteArray &body, const QByteArray &contentType)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
    bytes += "Content-Type: " + contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    bytes += body;
    return {Kind::Answer, bytes};
}

FakeReply FakeReply::utf16(const QString &body)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : body) {
        // Low byte first, so U+0939 goes out as 39 09. A character beyond U+FFFF is two QChars and
        // leaves as its surrogate pair.
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return http(200, "OK", bytes, "text/xml; charset=utf-16");
}

namespace {

// Parses one request off the front of buffer; false while it is incomplete.
bool takeRequest(QByteArray &buffer, FakeRequest &request)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            length = value.toLongLong();
    }
    // The 4 is the blank line that ends the headers. While the body is short the buffer stays
    // untouched and the next read parses the headers again from the start, so the caller must then
    // pass a fresh request.
    if (buffer.size() < end + 4 + length)
        return false;
    request.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    return true;
}

} // namespace

FakeTallyServer::FakeTallyServer(Handler handler) : m_handler(std::move(handler))
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the fake TallyPrime cannot listen");
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
}

FakeTallyServer::~FakeTallyServer()
{
    m_server.close();
}

void FakeTallyServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Held by the readyRead lambda, so the pieces of one request survive from one signal to
        // the next.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            FakeRequest request;
            // After disconnectFromHost the socket is no longer connected, so a further request
            // already in the buffer is neither recorded nor answered. After a silent reply the
            // loop goes on.
            while (socket->state() == QAbstractSocket::ConnectedState && takeRequest(*buffer, request)) {
                m_requests.append(request);
                const FakeReply reply = m_handler(request);
                // takeRequest appends headers, so a reused object would carry them into the next
                // request.
                request = FakeRequest();
                switch (reply.kind) {
                case FakeReply::Kind::Silent:
                    break;
                case FakeReply::Kind::Answer:
                    socket->write(reply.bytes);
                    socket->disconnectFromHost();
                    break;
                case FakeReply::Kind::Close:
                    socket->disconnectFromHost();
                    break;
                }
            }
        });
    }
}

quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

UnacceptingPort::UnacceptingPort()
{
    // With a backlog of zero Linux queues one connection; the filler takes that
    // place and the handshakes of later ones are left unanswered.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // getsockname replaces port 0 in address with the port the system chose; the filler connects
    // to that same address.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(m_listener, 0) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("cannot set up the unaccepting port");
    m_port = ntohs(address.sin_port);
    m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), size) != 0)
        throw std::runtime_error("cannot fill the unaccepting port");
}

UnacceptingPort::~UnacceptingPort()
{
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

} // namespace veltrix::testing
