#include "core/curl_transport.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSocketNotifier>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace veltrix {

namespace {

using Clock = std::chrono::steady_clock;

struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

CURLM *multiOf(void *multi)
{
    return static_cast<CURLM *>(multi);
}

// The proxy that Qt's system lookup gives for the URL (environment, desktop or
// Windows settings), in curl's form. An empty text turns curl's own proxy
// lookup off, so only what Qt finds applies.
struct ProxyChoice {
    std::string url;
    std::string user;
    std::string password;
};

ProxyChoice systemProxyFor(const std::string &url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(
        QNetworkProxyQuery(QUrl(QString::fromStdString(url))));
    for (const QNetworkProxy &proxy : proxies) {
        QUrl address;
        if (proxy.type() == QNetworkProxy::HttpProxy)
            address.setScheme(QStringLiteral("http"));
        else if (proxy.type() == QNetworkProxy::Socks5Proxy)
            address.setScheme(QStringLiteral("socks5h"));
        else if (proxy.type() == QNetworkProxy::NoProxy)
            return {};
        else
            continue; // caching or FTP proxies do not carry HTTPS
        address.setHost(proxy.hostName());
        address.setPort(proxy.port());
        return {address.toString(QUrl::FullyEncoded).toStdString(), proxy.user().toStdString(),
                proxy.password().toStdString()};
    }
    return {};
}

} // namespace

namespace {

// How long curl may hand answers to their readers before the event loop gets
// its turn. A peer that writes faster than the answer is read (TallyPrime on
// this PC) keeps the socket readable, and curl goes on reading for as long as
// it is: tens of megabytes, hundreds of milliseconds, in one call.
constexpr std::chrono::milliseconds kReadSlice{8};
// When the current call into curl began: answers are handed over until
// kReadSlice after it. One thread drives curl.
thread_local std::chrono::steady_clock::time_point t_sliceStart;

} // namespace

struct CurlTransport::Sockets {
    std::unique_ptr<QSocketNotifier, DeleteLater> read;
    std::unique_ptr<QSocketNotifier, DeleteLater> write;
};

struct CurlTransport::Transfer {
    std::uint64_t id = 0;
    Method method = Method::Get;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    std::string body;
    std::size_t bodySent = 0;
    ProxyChoice proxy;
    std::string url;
    CURLcode result = CURLE_OK;
    Response response;
    int prerequests = 0; // how often curl was about to send the request
    bool inMulti = false;
    bool done = false;
    std::coroutine_handle<> waiting;
    QTimer watchdog;
    Clock::time_point started = Clock::now();
    Clock::time_point lastActivity = started;
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds receiveTimeout{0};
    std::chrono::milliseconds deadline{0};
    std::function<void(std::string_view)> onBody;
    std::function<void(std::int64_t)> onLength;
    std::int64_t maxBodyBytes = 0;
    std::int64_t bodyBytes = 0;
    bool headersDone = false;
    CurlTransport *owner = nullptr;
    bool paused = false; // for the event loop's turn; resumed from it

    // POST and PUT go out at most once; GET and DELETE may be repeated by curl
    // on a fresh connection when a kept-alive one turns out to be closed.
    bool once() const { return method == Method::Post || method == Method::Put; }
    void activity() { lastActivity = Clock::now(); }
    // Starts the watchdog for `wait`, or for what is left of the deadline when that is sooner.
    void watch(std::chrono::milliseconds wait)
    {
        if (deadline.count() > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(started + deadline - Clock::now());
            wait = std::max(std::chrono::milliseconds(0), std::min(wait, left));
        }
        watchdog.start(wait);
    }
    bool pastDeadline() const { return deadline.count() > 0 && Clock::now() - started >= deadline; }

    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

// curl's callbacks: plain functions with curl's signatures, forwarding to the transport.
struct CurlHooks {
    static int socket(CURL *, curl_socket_t socket, int what, void *self, void *)
    {
        static_cast<CurlTransport *>(self)->watchSocket(static_cast<std::intptr_t>(socket), what);
        return 0;
    }

    static int timer(CURLM *, long timeoutMs, void *self)
    {
        auto *transport = static_cast<CurlTransport *>(self);
        // curl must not be called back from here: the timer runs it later.
        if (timeoutMs < 0)
            transport->m_curlTimer.stop();
        else
            transport->m_curlTimer.start(std::chrono::milliseconds(timeoutMs));
        return 0;
    }

    static std::size_t readBody(char *buffer, std::size_t size, std::size_t count, void *data)
    {
        auto *transfer = static_cast<CurlTransport::Transfer *>(data);
        const std::size_t n = std::min(size * count, transfer->body.size() - transfer->bodySent);
        std::memcpy(buffer, transfer->body.data() + transfer->bodySent, n);
        transfer->bodySent += n;
        transfer->activity();
        return n;
    }

    static std::size_t writeAnswer(char *data, std::size_t size, std::size_t count, void *self)
    {
        auto *transfer = static_cast<CurlTransport::Transfer *>(self);
        const std::size_t n = size * count;
        if (n > 0 && std::chrono::steady_clock::now() - t_sliceStart >= kReadSlice) {
            // curl keeps this piece and hands it over again once resumed.
            transfer->owner->pauseForLoop(*transfer);
            return CURL_WRITEFUNC_PAUSE;
        }
        transfer->activity();
        if (!transfer->headersDone) {
            transfer->headersDone = true;
            curl_off_t length = -1;
            if (transfer->onLength && curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
                && length >= 0)
                transfer->onLength(static_cast<std::int64_t>(length));
        }
        transfer->bodyBytes += static_cast<std::int64_t>(n);
        if (transfer->maxBodyBytes > 0 && transfer->bodyBytes > transfer->maxBodyBytes) {
            transfer->response.tooLarge = true;
            return 0; // anything but n stops the transfer
        }
        if (transfer->onBody)
            transfer->onBody(std::string_view(data, n));
        else
            transfer->response.body.append(data, n);
        return n;
    }

    static std::size_t header(char *data, std::size_t size, std::size_t count, void *self)
    {
        auto *transfer = static_cast<CurlTransport::Transfer *>(self);
        const std::size_t n = size * count;
        transfer->activity();
        // Each status line (a 1xx answer may come first) starts the headers
        // anew: "HTTP/1.1 500 Internal Server Error".
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            transfer->response.reason.clear();
            const std::size_t code = line.find(' ');
            const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
            if (reason != std::string_view::npos) {
                std::string_view text = line.substr(reason + 1);
                while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
                    text.remove_suffix(1);
                transfer->response.reason = std::string(text);
            }
        }
        return n;
    }

    // Called each time curl is about to send the request: once on a working
    // connection, again when it would repeat the request on a new one because a
    // kept-alive connection was found closed. For a request that must not go
    // twice the second time is refused.
    static int prerequest(void *self, char *, char *, int, int)
    {
        auto *transfer = static_cast<CurlTransport::Transfer *>(self);
        ++transfer->prerequests;
        transfer->activity();
        if (transfer->prerequests == 1)
            transfer->watch(transfer->receiveTimeout);
        return transfer->prerequests > 1 && transfer->once() ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    }
};

CurlTransport::CurlTransport()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    m_multi = curl_multi_init();
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETFUNCTION, &CurlHooks::socket);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERFUNCTION, &CurlHooks::timer);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERDATA, this);

    m_curlTimer.setSingleShot(true);
    connect(&m_curlTimer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

CurlTransport::~CurlTransport()
{
    for (auto &[id, transfer] : m_transfers) {
        if (transfer->inMulti)
            curl_multi_remove_handle(multiOf(m_multi), transfer->easy);
        transfer->inMulti = false;
    }
    m_transfers.clear();
    curl_multi_cleanup(multiOf(m_multi));
    m_sockets.clear();
}

CurlTransport::Pending CurlTransport::start(Request request)
{
    auto transfer = std::make_unique<Transfer>();
    Transfer &t = *transfer;
    t.id = m_nextId++;
    t.method = request.method;
    t.url = std::move(request.url);
    t.body = request.body ? std::move(*request.body) : std::string();
    t.connectTimeout = request.connectTimeout;
    t.receiveTimeout = request.receiveTimeout;
    t.deadline = request.deadline;
    t.onBody = std::move(request.onBody);
    t.onLength = std::move(request.onLength);
    t.maxBodyBytes = request.maxBodyBytes;
    t.owner = this;
    if (request.systemProxy)
        t.proxy = systemProxyFor(t.url);
    t.easy = curl_easy_init();

    for (const std::string &line : request.headers)
        t.headers = curl_slist_append(t.headers, line.c_str());
    // curl would otherwise wait for a "100 Continue" before sending large bodies.
    t.headers = curl_slist_append(t.headers, "Expect:");
    if ((t.method == Method::Post || t.method == Method::Put) && !request.body) // no default form type
        t.headers = curl_slist_append(t.headers, "Content-Type:");

    CURL *easy = t.easy;
    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
#endif
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // a redirect could carry the token elsewhere
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // HTTP/1.1 only: what "sent once" means is proven for it, not for streams.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""); // every encoding this curl can decode
    curl_easy_setopt(easy, CURLOPT_PROXY, t.proxy.url.c_str());
    if (!request.systemProxy)
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*"); // nor curl's own lookup
    if (request.freshConnection) {
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    if (request.receiveBufferBytes > 0)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(request.receiveBufferBytes));
    if (request.maxBodyBytes > 0) // an announced larger answer fails before its body
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    if (!t.proxy.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, t.proxy.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, t.proxy.password.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHooks::writeAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHooks::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlHooks::prerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

    // Bodies are read through a callback and never rewound (no seek function):
    // when curl would need the body again it fails instead.
    switch (t.method) {
    case Method::Get:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case Method::Post:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlHooks::readBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, &t);
        break;
    case Method::Put:
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlHooks::readBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, &t);
        break;
    case Method::Delete:
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    }

    // One watchdog per transfer: the connect timeout until curl is about to
    // send the request, then the receive timeout measured from the last sign
    // of life (checked when it fires, so callbacks only note the time); the
    // deadline, when there is one, cuts either short.
    t.watchdog.setSingleShot(true);
    const std::uint64_t id = t.id;
    connect(&t.watchdog, &QTimer::timeout, this, [this, id] { watchdogFired(id); });
    t.watch(request.connectTimeout);

    m_transfers.emplace(id, std::move(transfer));
    if (curl_multi_add_handle(multiOf(m_multi), easy) == CURLM_OK) {
        t.inMulti = true;
    } else {
        t.response.failure = HttpFailure::Kind::Connection;
        t.done = true;
        t.watchdog.stop();
    }
    return Pending(this, id);
}

void CurlTransport::watchSocket(std::intptr_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const auto found = m_sockets.find(socket);
        if (found != m_sockets.end()) {
            // Possibly inside this notifier's own signal: disable now, delete later.
            for (auto *notifier : {found->second->read.get(), found->second->write.get()}) {
                if (notifier)
                    notifier->setEnabled(false);
            }
            m_sockets.erase(found);
        }
        return;
    }
    auto &sockets = m_sockets[socket];
    if (!sockets)
        sockets = std::make_unique<Sockets>();
    const auto want = [&](std::unique_ptr<QSocketNotifier, DeleteLater> &notifier, QSocketNotifier::Type type,
                          bool wanted, int event) {
        if (wanted && !notifier) {
            notifier.reset(new QSocketNotifier(static_cast<qintptr>(socket), type));
            connect(notifier.get(), &QSocketNotifier::activated, this, [this, socket, event] { drive(socket, event); });
        }
        if (notifier && notifier->isEnabled() != wanted)
            notifier->setEnabled(wanted);
    };
    want(sockets->read, QSocketNotifier::Read, (what & CURL_POLL_IN) != 0, CURL_CSELECT_IN);
    want(sockets->write, QSocketNotifier::Write, (what & CURL_POLL_OUT) != 0, CURL_CSELECT_OUT);
}

void CurlTransport::drive(std::intptr_t socket, int events)
{
    int running = 0;
    t_sliceStart = std::chrono::steady_clock::now();
    curl_multi_socket_action(multiOf(m_multi), static_cast<curl_socket_t>(socket), events, &running);
    collectFinished();
}

void CurlTransport::pauseForLoop(Transfer &transfer)
{
    if (transfer.paused)
        return;
    transfer.paused = true;
    const std::uint64_t id = transfer.id;
    QMetaObject::invokeMethod(
        this, [this, id] { resumeAfterLoop(id); }, Qt::QueuedConnection);
}

void CurlTransport::resumeAfterLoop(std::uint64_t id)
{
    const auto found = m_transfers.find(id);
    if (found == m_transfers.end() || !found->second->paused)
        return;
    Transfer &transfer = *found->second;
    transfer.paused = false;
    if (transfer.done || !transfer.inMulti)
        return;
    t_sliceStart = std::chrono::steady_clock::now();
    // Hands over the piece curl kept, then curl reads on as the socket allows.
    curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
    collectFinished();
}

void CurlTransport::collectFinished()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multiOf(m_multi), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer *transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&transfer));
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multiOf(m_multi), message->easy_handle); // `message` is gone from here on
        if (!transfer)
            continue;
        transfer->inMulti = false;
        transfer->result = result;
        finish(*transfer, std::nullopt);
    }
}

void CurlTransport::finish(Transfer &transfer, std::optional<HttpFailure::Kind> forced)
{
    transfer.watchdog.stop();
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    Response &response = transfer.response;
    response.status = static_cast<int>(status);
    response.requestSent = transfer.prerequests > 0;
    if (transfer.result == CURLE_FILESIZE_EXCEEDED)
        response.tooLarge = true;

    const bool answeredWithError = status > 0 && (status < 200 || status > 299);
    if (forced) {
        response.failure = forced;
    } else if (transfer.result == CURLE_OK) {
        if (status == 0)
            response.failure = HttpFailure::Kind::Connection;
    } else if (response.tooLarge) {
        response.failure = HttpFailure::Kind::Connection;
    } else if (answeredWithError) {
        // The service answered and said no: its status and body count, even
        // if the connection broke while the body came in.
    } else if (transfer.once() && transfer.prerequests > 0 && status == 0) {
        // The request went out (perhaps in part) and the connection died
        // before an answer; curl would have had to send it again.
        response.failure = HttpFailure::Kind::NotResent;
    } else {
        response.failure = HttpFailure::Kind::Connection;
    }
    if (response.failure)
        response.body.clear();
    transfer.done = true;
    if (transfer.waiting) {
        // Resumed from the event loop, never from inside curl or this call.
        const std::uint64_t id = transfer.id;
        QMetaObject::invokeMethod(
            this, [this, id] { wake(id); }, Qt::QueuedConnection);
    }
}

void CurlTransport::wake(std::uint64_t id)
{
    const auto found = m_transfers.find(id);
    if (found == m_transfers.end() || !found->second->waiting)
        return;
    std::exchange(found->second->waiting, {}).resume();
}

void CurlTransport::watchdogFired(std::uint64_t id)
{
    const auto found = m_transfers.find(id);
    if (found == m_transfers.end() || found->second->done)
        return;
    Transfer &transfer = *found->second;
    HttpFailure::Kind kind = HttpFailure::Kind::ConnectTimeout;
    const bool pastDeadline = transfer.pastDeadline();
    if (transfer.prerequests > 0) {
        const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.lastActivity);
        if (silent < transfer.receiveTimeout && !pastDeadline) {
            transfer.watch(transfer.receiveTimeout - silent);
            return;
        }
        kind = HttpFailure::Kind::ReceiveTimeout;
    } else if (const auto waited = Clock::now() - transfer.started; waited < transfer.connectTimeout && !pastDeadline) {
        transfer.watch(std::chrono::ceil<std::chrono::milliseconds>(transfer.connectTimeout - waited)); // woken early
        return;
    }
    transfer.response.pastDeadline = pastDeadline;
    if (transfer.inMulti)
        curl_multi_remove_handle(multiOf(m_multi), transfer.easy);
    transfer.inMulti = false;
    finish(transfer, kind);
}

void CurlTransport::drop(std::uint64_t id)
{
    const auto found = m_transfers.find(id);
    if (found == m_transfers.end())
        return;
    if (found->second->inMulti)
        curl_multi_remove_handle(multiOf(m_multi), found->second->easy);
    m_transfers.erase(found);
}

CurlTransport::Pending::Pending(Pending &&other) noexcept
    : m_transport(other.m_transport), m_id(std::exchange(other.m_id, 0))
{
}

CurlTransport::Pending::~Pending()
{
    if (m_id != 0 && m_transport)
        m_transport->drop(m_id);
}

bool CurlTransport::Pending::Waiter::await_ready() const noexcept
{
    if (!transport)
        return false;
    const auto found = transport->m_transfers.find(id);
    return found != transport->m_transfers.end() && found->second->done;
}

void CurlTransport::Pending::Waiter::await_suspend(std::coroutine_handle<> waiting)
{
    // A transport destroyed meanwhile never resumes its waiters: the object
    // that awaited is being torn down with it.
    if (!transport)
        return;
    const auto found = transport->m_transfers.find(id);
    if (found == transport->m_transfers.end())
        return;
    Transfer &transfer = *found->second;
    transfer.waiting = waiting;
    if (transfer.done) {
        CurlTransport *owner = transport;
        const std::uint64_t which = id;
        QMetaObject::invokeMethod(
            owner, [owner, which] { owner->wake(which); }, Qt::QueuedConnection);
    }
}

CurlTransport::Response CurlTransport::Pending::Waiter::await_resume()
{
    if (!transport)
        return Response{HttpFailure::Kind::Connection, 0, {}};
    const auto found = transport->m_transfers.find(id);
    if (found == transport->m_transfers.end())
        return Response{HttpFailure::Kind::Connection, 0, {}};
    return std::move(found->second->response);
}

} // namespace veltrix
