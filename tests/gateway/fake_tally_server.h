#pragma once

// A scripted HTTP server on 127.0.0.1 for the gateway and veltrixctl tests. It
// runs on the test's own event loop, records every complete request and answers
// each one as its handler says. Everything stops when the object goes.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

namespace veltrix::testing {

struct FakeRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

struct FakeReply {
    enum class Kind { Answer, Silent, Close };
    Kind kind = Kind::Answer;
    QByteArray bytes; // sent as they stand, then the connection is closed

    static FakeReply http(int status, const QByteArray &reason, const QByteArray &body,
                          const QByteArray &contentType = "text/xml; charset=utf-8");
    static FakeReply xml(const QByteArray &body) { return http(200, "OK", body); }
    // The body in UTF-16LE with a byte-order mark, as TallyPrime answers.
    static FakeReply utf16(const QString &body);
    static FakeReply silent() { return {Kind::Silent, {}}; }
    static FakeReply close() { return {Kind::Close, {}}; }
};

class FakeTallyServer : public QObject {
public:
    using Handler = std::function<FakeReply(const FakeRequest &)>;

    explicit FakeTallyServer(Handler handler);
    ~FakeTallyServer() override;

    quint16 port() const { return m_server.serverPort(); }
    const QList<FakeRequest> &requests() const { return m_requests; }

private:
    void onConnection();

    QTcpServer m_server;
    Handler m_handler;
    QList<FakeRequest> m_requests;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

// A port on 127.0.0.1 whose listener accepts no further connection: attempts
// hang in the handshake, as towards a host that does not answer.
class UnacceptingPort {
public:
    UnacceptingPort();
    ~UnacceptingPort();
    UnacceptingPort(const UnacceptingPort &) = delete;
    UnacceptingPort &operator=(const UnacceptingPort &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

} // namespace veltrix::testing
