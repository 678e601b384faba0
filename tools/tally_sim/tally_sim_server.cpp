/*
 * Answers HTTP requests from a set of generated books and can spoil the answers on demand.
 * HttpWire hands each request to serve, which parses it, asks m_faults whether this one is to go
 * wrong, and then reads or changes the books and encodes the result. Exports share m_booksMutex
 * and imports hold it alone, while m_settingsMutex guards the encoding and release, which may
 * change while the server runs. answer takes the same route without wire, faults or encoding.
 */
#include "tally_sim/tally_sim_server.h"

#include "tally_sim/answers.h"
#include "tally_sim/control_api.h"
#include "tally_sim/importer.h"
#include "tally_sim/request.h"
#include "tally_sim/voucher_cache.h"

#include <thread>

namespace veltrix::tally_sim {

namespace {

// What another program on the port might send: not well-formed XML.
constexpr std::string_view kHtmlPage =
    "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Router Login</title></head>\r\n"
    "<body><h1>Welcome</h1><p>Please sign in to continue<br>\r\n"
    "<form method=post action=/login><input name=user><input type=password name=pass></form></body></html>\r\n";

// The whole answer in one piece, to go out a byte every `delayMs` (default 1 s).
void trickled(HttpReply &reply, int delayMs)
{
    // Order matters: the body holds the head, the parts follow, and the tail closes the document.
    for (const auto &part : reply.parts)
        reply.body += *part;
    reply.body += reply.tail;
    reply.parts.clear();
    reply.tail.clear();
    reply.interval = std::chrono::milliseconds(delayMs > 0 ? delayMs : 1000);
}

} // namespace

// The books exist from here on, so answer works without start. Encoding and release begin as
// copies of the options and change through their setters.
TallySimServer::TallySimServer(TallySimOptions options)
    : m_options(std::move(options)), m_encoding(m_options.encoding), m_release(m_options.release)
{
    m_books = generateBooks(m_options.books);
}

TallySimServer::~TallySimServer()
{
    stop();
}

// The wire calls back into this object, so the server must outlive it. Both listeners are set up
// before either is started, and the control side listens on the loopback address whatever host the
// options name.
void TallySimServer::start()
{
    m_wire = std::make_unique<HttpWire>([this](const HttpRequest &request) { return serve(request); });
    m_wire->listen(m_options.host, m_options.port);
    if (m_options.control) {
        m_control = std::make_unique<ControlApi>(*this);
        m_control->listen("127.0.0.1", m_options.controlPort);
    }
    m_wire->start();
    if (m_control)
        m_control->start();
}

// Resetting the pointers makes a second call do nothing, so the destructor can follow an explicit
// stop, and port and controlPort return to 0.
void TallySimServer::stop()
{
    if (m_control) {
        m_control->stop();
        m_control.reset();
    }
    if (m_wire) {
        m_wire->stop();
        m_wire.reset();
    }
}

std::uint16_t TallySimServer::port() const
{
    return m_wire ? m_wire->port() : 0;
}
std::int64_t TallySimServer::floodedBytes() const
{
    return m_wire ? m_wire->floodedBytes() : 0;
}

std::uint16_t TallySimServer::controlPort() const
{
    return m_control ? m_control->port() : 0;
}
std::string TallySimServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(port());
}
std::string TallySimServer::controlUrl() const
{
    return "http://127.0.0.1:" + std::to_string(controlPort());
}

void TallySimServer::setEncoding(AnswerEncoding encoding)
{
    std::lock_guard lock(m_settingsMutex);
    m_encoding = encoding;
}

AnswerEncoding TallySimServer::encoding() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_encoding;
}

void TallySimServer::setRelease(std::string release)
{
    std::lock_guard lock(m_settingsMutex);
    m_release = std::move(release);
}

// Returns a copy, so the caller can go on using it after the lock is gone.
std::string TallySimServer::release() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_release;
}

// Gives the plain UTF-8 text of the answer. An import through here changes the same books that
// serve uses.
std::string TallySimServer::answer(std::string_view requestBody)
{
    const ParsedRequest parsed = parseRequest(decodeRequest(requestBody));
    std::string out;
    if (parsed.kind == ParsedRequest::Kind::Export) {
        // Read before the books are locked, so the two mutexes are never held together here.
        const std::string rel = release();
        std::shared_lock lock(m_booksMutex);
        writeExportAnswer(m_books, parsed.exportRequest, rel, out);
    } else if (parsed.kind == ParsedRequest::Kind::Import) {
        std::unique_lock lock(m_booksMutex);
        out = importAnswer(applyImport(m_books, parsed.importRequest));
    } else {
        out = unknownRequestAnswer();
    }
    return out;
}

HttpReply TallySimServer::encoded(std::string text) const
{
    return encoded(std::move(text), encoding());
}

HttpReply TallySimServer::encoded(std::string text, AnswerEncoding enc) const
{
    HttpReply reply;
    reply.contentType = "text/xml; charset=" + std::string(charsetOf(enc));
    reply.body = encodeAnswer(text, enc);
    return reply;
}

// A request that is not a POST gets the running message. Faults fall into two groups: some return
// at once, before the books are touched, and others only set `ending` and let the normal work go
// on.
HttpReply TallySimServer::serve(const HttpRequest &request)
{
    const bool post = equalsNoCase(request.method, "POST");
    ParsedRequest parsed;
    std::string kind = "running";
    if (post) {
        parsed = parseRequest(decodeRequest(request.body));
        kind = parsed.countKey;
    }
    // A collection of OBJECTS is a probe of the release, so it does not count as an export of data
    // here.
    const bool isExport = parsed.kind == ParsedRequest::Kind::Export && !parsed.exportRequest.objects;
    std::optional<Fault> fault = m_faults.arrive(kind, isExport);

    HttpReply::Ending ending = HttpReply::Ending::Answer;
    if (fault) {
        switch (fault->action) {
        case FaultAction::Delay: {
            // Without a wire the thread simply sleeps. With one, a pause that reports false ends
            // the request unanswered; otherwise the normal answer follows.
            const std::chrono::milliseconds delay(fault->delayMs);
            if (!m_wire)
                std::this_thread::sleep_for(delay);
            else if (!m_wire->pause(delay))
                return HttpReply{HttpReply::Ending::DropWithoutAnswer, 200, {}, {}};
            break;
        }
        case FaultAction::Hang:
            return HttpReply{HttpReply::Ending::Hang, 200, {}, {}};
        // Returns before applyImport, so an import is lost and the books stay unchanged;
        // DropAfterApply is the counterpart.
        case FaultAction::DropBeforeApply:
            return HttpReply{HttpReply::Ending::DropWithoutAnswer, 200, {}, {}};
        case FaultAction::Html:
            return HttpReply{HttpReply::Ending::Answer, 200, "text/html; charset=utf-8", std::string(kHtmlPage)};
        case FaultAction::ResponseError:
            return encoded(responseAnswer(fault->text.empty() ? "Unknown Request, cannot be processed" : fault->text));
        case FaultAction::Garbage: {
            // Random bytes: a program that speaks something else entirely.
            std::string bytes(777, '\0');
            // Works on a copy of the seed, so the same seed yields the same bytes every time. The
            // top byte of the state is used because the low bits of such a generator repeat
            // quickly.
            std::uint64_t state = m_garbageSeed;
            for (char &b : bytes) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                b = static_cast<char>(state >> 56);
            }
            return HttpReply{HttpReply::Ending::Answer, 200, "application/octet-stream", std::move(bytes)};
        }
        case FaultAction::HttpStatus:
            return HttpReply{HttpReply::Ending::Answer, fault->status, "text/plain; charset=utf-8",
                             fault->text.empty() ? std::string("Service unavailable") : fault->text};
        case FaultAction::ImportException:
            // Reports one exception without applying anything. Other kinds of request are answered
            // as usual.
            if (parsed.kind == ParsedRequest::Kind::Import) {
                ImportCounts counts;
                counts.exceptions = 1;
                return encoded(importAnswer(counts));
            }
            break;
        case FaultAction::DropAfterApply:
            ending = HttpReply::Ending::DropWithoutAnswer;
            break;
        case FaultAction::CloseMidAnswer:
            ending = HttpReply::Ending::DropMidAnswer;
            break;
        case FaultAction::Flood: {
            // Begins like the real thing (a running probe that reads it all finds "Running").
            HttpReply flood{HttpReply::Ending::Flood, 200, "text/xml; charset=utf-8",
                            post ? "<ENVELOPE>" : "<RESPONSE>TallyPrime Server is Running"};
            flood.floodBytes = fault->bytes;
            return flood;
        }
        case FaultAction::Trickle:
            ending = HttpReply::Ending::Trickle;
            break;
        }
    }

    std::string text;
    if (!post) {
        text = runningAnswer();
    } else if (parsed.kind == ParsedRequest::Kind::Export) {
        const std::string rel = release();
        // Read once, so that head, fragments and tail share one encoding even if setEncoding is
        // called meanwhile.
        const AnswerEncoding enc = encoding();
        std::shared_lock lock(m_booksMutex);
        if (auto selection = selectVouchers(m_books, parsed.exportRequest)) {
            // Voucher exports come from kept fragments: only changed vouchers are written again.
            std::vector<Fragment> parts = m_voucherCache.fragments(*selection, enc);
            // The selection is not used after this, so imports need not wait while the reply is
            // put together.
            lock.unlock();
            if (ending == HttpReply::Ending::DropWithoutAnswer)
                return HttpReply{ending, 200, {}, {}};
            HttpReply reply = encoded(exportHead(), enc);
            reply.parts = std::move(parts);
            // The head already carries the byte-order mark; a second one would land in the middle
            // of the document.
            reply.tail = encodeAnswer(exportTail(), enc == AnswerEncoding::Utf16LeBom ? AnswerEncoding::Utf16Le : enc);
            reply.ending = ending;
            // Only a fault can set this ending, so `fault` holds a value here.
            if (ending == HttpReply::Ending::Trickle)
                trickled(reply, fault->delayMs);
            return reply;
        }
        writeExportAnswer(m_books, parsed.exportRequest, rel, text);
    } else if (parsed.kind == ParsedRequest::Kind::Import) {
        // Exclusive, since applyImport changes the books. The lock ends with this block, so
        // encoding the answer does not hold up others.
        std::unique_lock lock(m_booksMutex);
        text = importAnswer(applyImport(m_books, parsed.importRequest));
    } else {
        text = unknownRequestAnswer();
    }
    // By now an import has been applied, so the client gets no answer although the books have
    // changed.
    if (ending == HttpReply::Ending::DropWithoutAnswer)
        return HttpReply{ending, 200, {}, {}};
    HttpReply reply = encoded(std::move(text));
    reply.ending = ending;
    if (ending == HttpReply::Ending::Trickle)
        trickled(reply, fault->delayMs);
    return reply;
}

} // namespace veltrix::tally_sim
