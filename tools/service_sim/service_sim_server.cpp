/*
 * Runs a simulated sync service on loopback with two httplib servers that share one Impl: one
 * answers the service's endpoints under the API prefix, the other lets a test steer accounts,
 * data, faults and settings. A service request passes through endpoint(), which asks the fault
 * board for a fault, applies it before or after the work, and leaves it to answer() to turn the
 * result or exception into JSON. Control requests go straight to answer(). Worker threads of both
 * servers share the store, the fault board, the atomic settings and the stop flag. The constructor
 * registers the routes, start() binds and launches the threads, and stop() or the destructor wakes
 * held requests and joins them.
 */
#include "service_sim_server.h"

#include "loopback_connections.h"
#include "sim_token.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace veltrix::service_sim {

namespace {

constexpr const char *kApiPrefix = "/api/v1";
constexpr const char *kJson = "application/json";
// Captures one path segment. Because it cannot match a slash, "/tally/companies/c7/masters" yields
// "c7" in req.matches[1], and the pattern ending in "/vouchers" does not swallow
// "/vouchers/prune".
const std::string kId = "([^/]+)";

// A user who has passed tallyCaller(). The firm is a plain string here, unlike the optional in
// UserRecord, so handlers need no further check for a missing firm.
struct Caller {
    UserRecord user;
    std::string firmId;
};

// Produces {"error":{"message":...,"code":...}}. Handlers, faults and httplib's own error hooks
// all build their refusals here, so clients see one shape; a fault with its own body is the
// exception.
void setError(httplib::Response &res, int status, const std::string &code, const std::string &message)
{
    Json error = Json::object();
    error["message"] = message;
    error["code"] = code;
    Json body = Json::object();
    body["error"] = std::move(error);
    res.status = status;
    res.set_content(body.dump(), kJson);
}

// Answers shorter than this go out uncompressed, as the service's CDN sends
// them (CloudFront compresses from 1,000 bytes): brotli at cpp-httplib's
// settings sets up megabytes of tables per answer, which for a
// "{"voucherCount":1200}" costs more than the request's own work. cpp-httplib
// compresses exactly the type "application/json", so short answers name their
// charset instead, which it leaves alone.
constexpr std::size_t kSmallestCompressed = 1000;

void setJson(httplib::Response &res, const Json &body)
{
    res.status = 200;
    std::string text = body.dump();
    // The size has to be read before the text is moved: the order in which call arguments are
    // evaluated is unspecified, so testing it inside the call could see an emptied string.
    // okBody() dumps to 11 bytes and so takes the charset form.
    const bool small = text.size() < kSmallestCompressed;
    res.set_content(std::move(text), small ? "application/json; charset=utf-8" : kJson);
}

Json okBody()
{
    Json body = Json::object();
    body["ok"] = true;
    return body;
}

// An empty body and broken JSON are both 400 but carry different codes. Valid JSON of any type
// passes, so callers must still check that they got an object.
Json bodyOf(const httplib::Request &req)
{
    if (req.body.empty())
        throw ApiError(400, "bad_request", "The request needs a JSON body.");
    try {
        return Json::parse(req.body);
    } catch (const Json::parse_error &) {
        throw ApiError(400, "bad_json", "The request body is not valid JSON.");
    }
}

// A missing key, an explicit null and a body that is not an object all give nullopt; a value of
// another type is refused with 422.
std::optional<std::string> optionalText(const Json &body, const char *key)
{
    // The contains() test must come before the indexing, since operator[] on a const Json requires
    // the key to exist.
    if (!body.is_object() || !body.contains(key) || body[key].is_null())
        return std::nullopt;
    if (!body[key].is_string())
        throw ApiError(422, "invalid", std::string("\"") + key + "\" must be a text or null.");
    return body[key].get<std::string>();
}

// Uses the wall clock because token times must stay meaningful across restarts, unlike the steady
// clock that hang() measures its waits with.
std::int64_t epochSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs the request's work and turns every refusal into the service's error body.
void answer(httplib::Response &res, const std::function<Json()> &work)
{
    // The first matching handler wins, so the specific types stand before std::exception; placed
    // after it, their refusals would all become a 500. setJson() is inside the try as well, which
    // covers failures while the answer is being serialised.
    try {
        setJson(res, work());
    } catch (const ApiError &e) {
        setError(res, e.status(), e.code(), e.what());
    } catch (const Json::exception &e) {
        setError(res, 422, "invalid", std::string("The request body has the wrong shape: ") + e.what());
    } catch (const std::exception &e) {
        // The details go to stderr only; the client gets a fixed message.
        std::fprintf(stderr, "service-sim: internal error: %s\n", e.what());
        setError(res, 500, "internal", "The service had a problem.");
    }
}

// Port 0 lets the system choose, and the chosen port is returned in `bound`; httplib reports
// failure there as a value that is not positive. For a fixed port `bound` is filled in even when
// binding fails, so callers must go by the result.
bool bind(httplib::Server &server, int wanted, int &bound)
{
    if (wanted == 0) {
        bound = server.bind_to_any_port("127.0.0.1");
        return bound > 0;
    }
    bound = wanted;
    return server.bind_to_port("127.0.0.1", wanted);
}

} // namespace

struct ServiceSimServer::Impl {
    // Members are initialised in the order they are declared, so `options` has to stay first: the
    // store and the atomics read from it after `o` has been moved away.
    explicit Impl(ServiceSimOptions o)
        : options(std::move(o)), store(options.databasePath, options.passwordIterations),
          claimTimeoutMs(options.claimTimeout.count()), hangMs(options.hangDuration.count()),
          claimLimit(options.claimLimit), tokenLifetimeSeconds(options.tokenLifetime.count())
    {
    }

    ServiceSimOptions options;
    SimStore store;
    FaultBoard faults;
    // Atomic because workers read these settings while control requests and the setters change
    // them. Each is loaded when it is needed, so a change applies from the next use on, without a
    // restart.
    std::atomic<std::int64_t> claimTimeoutMs;
    std::atomic<std::int64_t> hangMs;
    std::atomic<int> claimLimit;
    std::atomic<std::int64_t> tokenLifetimeSeconds;
    std::atomic<std::int64_t> flooded{0}; // bytes sent by flood faults

    httplib::Server service;
    httplib::Server control;
    std::thread serviceThread;
    std::thread controlThread;
    // Both ports are 0 until the first start() and keep their last value after stop().
    int port = 0;
    int controlPort = 0;
    // A plain bool without a lock: start() and stop() must not be called from several threads at
    // once.
    bool running = false;

    // Guards `stopping`. The condition variable exists so that held requests notice a stop at once
    // instead of waiting out their slice.
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;

    // Holds a request for `duration`; true when the wait ran its full time, false when
    // the server is stopping or the client has given up (its worker is free again).
    bool hang(std::chrono::milliseconds duration, const httplib::Request &req)
    {
        // The socket is looked up once, before the wait. When none is found (a negative value) the
        // wait goes on without checking the client, and ends only by time or by stopping.
        const int fd = findConnection(req.local_port, req.remote_port);
        const auto deadline = std::chrono::steady_clock::now() + duration;
        std::unique_lock lock(stopMutex);
        while (!stopping) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return true;
            if (fd >= 0 && peerHasClosed(fd))
                return false;
            // Waiting releases the mutex, so many requests can hang together and stop() can still
            // set the flag. The slices of at most 20 ms exist to poll the client: a 50 ms hang
            // waits about 20, 20 and 10 ms. An early wake-up does no harm, as the loop tests
            // everything again.
            stopSignal.wait_for(
                lock, std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20), deadline - now));
        }
        return false;
    }

    // The firm is written into the claims so that authenticate() can notice a later change of
    // firm. Issued at 1000 with a lifetime of 3600, a token expires at 4600; a negative lifetime
    // puts the expiry before the issue time, which gives tests an outdated token.
    std::string issueToken(const UserRecord &user, std::int64_t lifetimeSeconds)
    {
        TokenClaims claims;
        claims.userId = user.id;
        claims.firmId = user.firmId;
        claims.issuedAt = epochSeconds();
        claims.expiresAt = claims.issuedAt + lifetimeSeconds;
        return signToken(store.tokenSecret(), claims);
    }

    // Turns the Authorization header into the current user record or throws a 401. An expired
    // token has its own code, so a client can tell it from a forged or stale one.
    UserRecord authenticate(const httplib::Request &req)
    {
        const std::string header = req.get_header_value("Authorization");
        static const std::string scheme = "bearer ";
        // The scheme is compared without regard to case. The length test comes first because
        // std::equal reads seven characters of the header, and it also demands at least one
        // character after "bearer ". The cast matters since tolower is undefined for negative char
        // values.
        if (header.size() <= scheme.size() || !std::equal(scheme.begin(), scheme.end(), header.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            }))
            throw ApiError(401, "unauthorized", "Sign in first.");
        const TokenCheck check = verifyToken(store.tokenSecret(), header.substr(scheme.size()), epochSeconds());
        if (check.status == TokenStatus::Expired)
            throw ApiError(401, "token_expired", "Your session has expired. Please sign in again.");
        if (check.status != TokenStatus::Valid)
            throw ApiError(401, "invalid_token", "Your session is not valid. Please sign in again.");
        // The account is read again on each request, so role and firm come from the store and not
        // from the moment the token was issued.
        auto user = store.user(check.claims.userId);
        // A token outlives neither its account nor the account's move to another firm.
        if (!user || user->firmId != check.claims.firmId)
            throw ApiError(401, "invalid_token", "Your session is not valid. Please sign in again.");
        return *user;
    }

    // Identity is settled before permission: a bad token gives 401, a known user without the right
    // to sync gives 403. Master accounts, accounts without a firm and salesmen are refused, which
    // is what makes the dereference of firmId below valid.
    Caller tallyCaller(const httplib::Request &req)
    {
        UserRecord user = authenticate(req);
        if (user.master || !user.firmId)
            throw ApiError(403, "forbidden", "The master account cannot connect Tally.");
        if (user.role == "salesman")
            throw ApiError(403, "forbidden", "A salesman cannot connect Tally.");
        Caller caller{user, *user.firmId};
        return caller;
    }

    // Applies a fault; true when the request ends here.
    bool applyFault(const Fault &fault, const httplib::Request &req, httplib::Response &res)
    {
        // Each case ends the request except a hang that ran its full time. When the fault follows
        // the work, endpoint() ignores the result, and whatever `res` then holds is sent.
        switch (fault.kind) {
        case FaultKind::Http500:
        case FaultKind::Http503: {
            const int status = fault.kind == FaultKind::Http500 ? 500 : 503;
            // A custom body is sent as it stands. Its type follows its content: text that parses
            // as JSON is labelled JSON, anything else is labelled HTML, like the error page of a
            // proxy.
            if (fault.body) {
                res.status = status;
                res.set_content(*fault.body, Json::accept(*fault.body) ? kJson : "text/html; charset=utf-8");
            } else {
                setError(res, status, "unavailable", "The service is having trouble. Please try again in a moment.");
            }
            return true;
        }
        case FaultKind::MalformedJson:
            // A success status with a body that breaks off inside an object, so that only a client
            // that really parses the answer notices the failure.
            res.status = 200;
            res.set_content(R"({"voucherCount": 12, "items": [{"id": )", kJson);
            return true;
        case FaultKind::DropConnection:
            dropConnection(req.local_port, req.remote_port);
            res.set_header("Connection", "close");
            return true;
        case FaultKind::Hang:
            // The fault's own duration wins over the shared setting. After a full wait the request
            // goes on and is merely slow; when the client left or the server is stopping, nobody
            // is waiting for an answer, so the connection is dropped.
            if (hang(fault.hang.value_or(std::chrono::milliseconds(hangMs.load())), req))
                return false;
            dropConnection(req.local_port, req.remote_port);
            res.set_header("Connection", "close");
            return true;
        case FaultKind::Http401:
            // Same status, code and message as a really expired token, although no token is looked
            // at, so the client takes its usual path for an ended session.
            setError(res, 401, "token_expired", "Your session has expired. Please sign in again.");
            return true;
        case FaultKind::Flood:
            flood(fault.bytes, res);
            return true;
        case FaultKind::Trickle:
            trickle(fault.interval, req, res);
            return true;
        }
        return false;
    }

    // An endless list, written as fast as the client reads it until `total`
    // bytes went out, the client gives up or the server stops. Chunked, with
    // no length announced, and never compressed (short of cpp-httplib's
    // "application/json"), so every byte crosses the wire.
    void flood(std::int64_t total, httplib::Response &res)
    {
        res.status = 200;
        res.body.clear(); // the work's own answer, when the fault came after it
        // httplib keeps headers in a multimap and the call below adds a Content-Type, so an
        // earlier one has to go or two would be sent.
        res.headers.erase("Content-Type");
        res.set_chunked_content_provider("application/json; charset=utf-8",
                                         [this, total, sent = std::int64_t{0}](std::size_t, httplib::DataSink &sink) mutable {
            // Built once and then only read, so concurrent floods can share it. An item is 257
            // bytes; 255 items make 65535, one short of 64 KiB, so a 256th is added and the block
            // is 65792 bytes long.
            static const std::string block = [] {
                std::string text;
                while (text.size() < 64 * 1024)
                    text += "\"" + std::string(254, 'x') + "\",";
                return text;
            }();
            // httplib calls the provider again and again, and `sent` lives in the lambda between
            // calls. The opening bracket goes out on the first call and counts towards the total.
            if (sent == 0) {
                if (!sink.write("[", 1))
                    return false;
                sent = 1;
                flooded += 1;
            }
            if (sent >= total || stoppingNow()) {
                sink.done();
                return true;
            }
            // The last write is cut to what remains: with a total of 100000, the bracket and one
            // full block make 65793, leaving 34207. The list may thus end inside an item and is
            // not closed.
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(total - sent, static_cast<std::int64_t>(block.size())));
            // A failed write means the client is gone. Returning false ends the answer, and the
            // block is left out of both counts.
            if (!sink.write(block.data(), n))
                return false;
            sent += static_cast<std::int64_t>(n);
            flooded += static_cast<std::int64_t>(n);
            return true;
        });
    }

    // The answer already made, one byte every `interval` (its length announced
    // up front), until it is out, the client gives up or the server stops.
    void trickle(std::chrono::milliseconds interval, const httplib::Request &req, httplib::Response &res)
    {
        // Shared ownership because a std::function may be copied and the provider runs after this
        // method has returned.
        auto body = std::make_shared<std::string>(std::move(res.body));
        // Must be empty, because httplib sends a non-empty body in place of the provider's output.
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        // Keeping a reference to the request works because httplib runs the provider while it is
        // still processing that request.
        res.set_content_provider(body->size(), type.empty() ? kJson : type,
                                 [this, body, interval, &req](std::size_t offset, std::size_t, httplib::DataSink &sink) {
            // The first byte goes out at once and each later one after a wait, so five bytes at
            // 100 ms take about 400 ms. Using hang() for the gaps is what lets a stop or a
            // departed client end the answer early.
            if (offset > 0 && !hang(interval, req))
                return false;
            return sink.write(body->data() + offset, 1);
        });
    }

    // Takes stopMutex, which is not recursive, so it must not be called by code that already holds
    // it.
    bool stoppingNow()
    {
        std::lock_guard lock(stopMutex);
        return stopping;
    }

    // Each value is loaded separately, so a change made meanwhile may show in some fields and not
    // yet in others.
    Json settingsJson() const
    {
        Json out = Json::object();
        out["claimTimeoutMs"] = claimTimeoutMs.load();
        out["hangMs"] = hangMs.load();
        out["claimLimit"] = claimLimit.load();
        out["tokenLifetimeSeconds"] = tokenLifetimeSeconds.load();
        return out;
    }

    using Work = std::function<Json(const httplib::Request &)>;

    // Every endpoint of the service goes through here: counted, faults applied, refusals
    // turned into the error body.
    httplib::Server::Handler endpoint(const std::string &name, Work work)
    {
        return [this, name, work = std::move(work)](const httplib::Request &req, httplib::Response &res) {
            // The board is asked before any token or body is checked, so refused requests reach it
            // too and can use up a fault.
            const std::optional<Fault> fault = faults.onRequest(name);
            // A trickle slows down the real answer, so it always follows the work.
            const bool after = fault && (fault->afterHandling || fault->kind == FaultKind::Trickle);
            // A hang that ran its time returns false here, and the request then goes on to the
            // real work.
            if (fault && !after && applyFault(*fault, req, res))
                return;
            answer(res, [&] { return work(req); });
            // The work has already changed the store, so the client sees a failure for something
            // that succeeded. A fault after "postVouchers", for example, leaves the vouchers
            // stored and tests whether sending them again is handled.
            if (after)
                applyFault(*fault, req, res);
        };
    }

    // The pattern is a regular expression and the name is the key for faults and request counts. A
    // method other than GET, POST or PUT is registered as DELETE.
    void route(const char *method, const std::string &pattern, const std::string &name, Work work)
    {
        const std::string full = kApiPrefix + pattern;
        auto handler = endpoint(name, std::move(work));
        const std::string m = method;
        if (m == "GET")
            service.Get(full, handler);
        else if (m == "POST")
            service.Post(full, handler);
        else if (m == "PUT")
            service.Put(full, handler);
        else
            service.Delete(full, handler);
    }

    void setUpService();
    void setUpControl();
};

void ServiceSimServer::Impl::setUpService()
{
    route("POST", "/auth/login", "login", [this](const httplib::Request &req) {
        const Json body = bodyOf(req);
        if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("password")
            || !body["password"].is_string())
            throw ApiError(422, "invalid", "Enter your e-mail address and password.");
        // An unknown address and a wrong password give the same answer, so the reply does not
        // reveal which accounts exist.
        const auto user = store.checkPassword(body["email"].get<std::string>(), body["password"].get<std::string>());
        if (!user)
            throw ApiError(401, "invalid_credentials", "Wrong e-mail or password.");
        Json out = Json::object();
        out["accessToken"] = issueToken(*user, tokenLifetimeSeconds.load());
        out["user"] = SimStore::userJson(*user);
        return out;
    });
    // Needs only a valid token: master accounts and salesmen, whom tallyCaller() turns away, can
    // still ask who they are.
    route("GET", "/auth/me", "me", [this](const httplib::Request &req) { return SimStore::userJson(authenticate(req)); });

    route("GET", "/tally/companies", "companies",
          [this](const httplib::Request &req) { return store.companies(tallyCaller(req).firmId); });
    route("POST", "/tally/companies", "link", [this](const httplib::Request &req) {
        // A statement of its own, as in the other handlers with a body: inside one call the
        // arguments could be evaluated in either order, and a bad body might then be reported
        // before a missing sign-in.
        const Caller caller = tallyCaller(req);
        return store.link(caller.firmId, bodyOf(req));
    });
    route("DELETE", "/tally/companies/" + kId, "unlink", [this](const httplib::Request &req) {
        store.unlink(tallyCaller(req).firmId, req.matches[1]);
        return okBody();
    });
    route("PUT", "/tally/companies/" + kId + "/masters", "putMasters", [this](const httplib::Request &req) {
        const Caller caller = tallyCaller(req);
        return store.putMasters(caller.firmId, req.matches[1], bodyOf(req));
    });
    route("POST", "/tally/companies/" + kId + "/vouchers", "postVouchers", [this](const httplib::Request &req) {
        const Caller caller = tallyCaller(req);
        Json out = Json::object();
        // The body is handed over as raw text, without bodyOf(), so the checks for empty or broken
        // JSON made there do not apply to this endpoint.
        out["voucherCount"] = store.postVouchers(caller.firmId, req.matches[1], req.body);
        return out;
    });
    route("POST", "/tally/companies/" + kId + "/vouchers/prune", "prune", [this](const httplib::Request &req) {
        const Caller caller = tallyCaller(req);
        Json out = Json::object();
        out["voucherCount"] = store.prune(caller.firmId, req.matches[1], bodyOf(req));
        return out;
    });
    route("POST", "/tally/companies/" + kId + "/sync-done", "syncDone", [this](const httplib::Request &req) {
        const Caller caller = tallyCaller(req);
        return store.syncDone(caller.firmId, req.matches[1], bodyOf(req));
    });
    route("POST", "/tally/companies/" + kId + "/sync-failed", "syncFailed", [this](const httplib::Request &req) {
        const Caller caller = tallyCaller(req);
        store.syncFailed(caller.firmId, req.matches[1], bodyOf(req));
        return okBody();
    });
    route("POST", "/tally/companies/" + kId + "/outbox/claim", "claimOutbox", [this](const httplib::Request &req) {
        const Caller caller = tallyCaller(req);
        // The clock is read once, so the cut-off lies exactly one timeout before the claim time:
        // at 1000000 with a timeout of 60000 it is 940000.
        const std::int64_t now = nowMs();
        return store.claim(caller.firmId, req.matches[1], now, now - claimTimeoutMs.load(), claimLimit.load());
    });
    route("POST", "/tally/companies/" + kId + "/outbox/" + kId + "/result", "reportOutbox",
          [this](const httplib::Request &req) {
        const Caller caller = tallyCaller(req);
        // The first captured segment is the company, the second the outbox row; swapping them
        // would still compile, since both are text.
        store.report(caller.firmId, req.matches[1], req.matches[2], bodyOf(req));
        return okBody();
    });
    route("GET", "/tally/companies/" + kId + "/outbox", "outbox", [this](const httplib::Request &req) {
        const Caller caller = tallyCaller(req);
        // Without the parameter the store gets nullopt; an empty "status=" is passed on as an
        // empty text, which is a different value.
        std::optional<std::string> status;
        if (req.has_param("status"))
            status = req.get_param_value("status");
        return store.outbox(caller.firmId, req.matches[1], status);
    });
    route("POST", "/tally/companies/" + kId + "/outbox/" + kId + "/retry", "retryVoucher",
          [this](const httplib::Request &req) {
        store.retry(tallyCaller(req).firmId, req.matches[1], req.matches[2]);
        return okBody();
    });
    route("DELETE", "/tally/companies/" + kId + "/outbox/" + kId, "discardVoucher", [this](const httplib::Request &req) {
        store.discard(tallyCaller(req).firmId, req.matches[1], req.matches[2]);
        return okBody();
    });
}

void ServiceSimServer::Impl::setUpControl()
{
    using Req = const httplib::Request &;
    using Res = httplib::Response &;
    // Wraps work in answer() but not in endpoint(), so control calls are neither counted nor hit
    // by faults, and a test can still clear a fault that blocks the whole service. The returned
    // closure owns the work, so it outlives this local helper.
    const auto handler = [](std::function<Json(Req)> work) {
        return [work = std::move(work)](Req req, Res res) { answer(res, [&] { return work(req); }); };
    };

    control.Get("/control/health", handler([](Req) { return okBody(); }));
    control.Get("/control/accounts", handler([this](Req) { return store.accounts(); }));
    control.Post("/control/accounts", handler([this](Req req) {
                     const Json body = bodyOf(req);
                     NewAccount account;
                     // Missing texts become empty strings and are left to createAccount() to
                     // judge. The firm stays optional, so "no firm" and "empty name" remain
                     // distinct.
                     account.email = optionalText(body, "email").value_or("");
                     account.password = optionalText(body, "password").value_or("");
                     account.fullName = optionalText(body, "fullName").value_or("");
                     account.firmName = optionalText(body, "firm");
                     account.role = optionalText(body, "role").value_or("owner");
                     if (body.contains("master") && !body["master"].is_boolean())
                         throw ApiError(422, "invalid", "\"master\" must be true or false.");
                     // Throws a Json exception when the body is not an object, which answer()
                     // reports as a 422.
                     account.master = body.value("master", false);
                     return SimStore::userJson(store.createAccount(account));
                 }));
    control.Post("/control/tokens", handler([this](Req req) {
                     const Json body = bodyOf(req);
                     const auto email = optionalText(body, "email");
                     if (!email)
                         throw ApiError(422, "invalid", "\"email\" names the account.");
                     // The current setting is the default. An explicit value may be zero or
                     // negative, which lets a test obtain an outdated token without waiting.
                     std::int64_t lifetime = tokenLifetimeSeconds.load();
                     if (body.contains("expiresInSeconds")) {
                         if (!body["expiresInSeconds"].is_number_integer())
                             throw ApiError(422, "invalid", "\"expiresInSeconds\" must be a whole number.");
                         lifetime = body["expiresInSeconds"].get<std::int64_t>();
                     }
                     const auto user = store.userByEmail(*email);
                     if (!user)
                         throw ApiError(404, "not_found", "No account has that e-mail address.");
                     Json out = Json::object();
                     out["accessToken"] = issueToken(*user, lifetime);
                     return out;
                 }));
    control.Get("/control/companies", handler([this](Req) { return store.allCompanies(); }));
    control.Get("/control/companies/" + kId, handler([this](Req req) { return store.company(req.matches[1]); }));
    control.Get("/control/companies/" + kId + "/masters",
                handler([this](Req req) { return store.masters(req.matches[1]); }));
    control.Get("/control/companies/" + kId + "/vouchers", handler([this](Req req) {
                    std::optional<std::string> guid;
                    if (req.has_param("guid"))
                        guid = req.get_param_value("guid");
                    return store.vouchers(req.matches[1], guid);
                }));
    control.Put("/control/companies/" + kId + "/mirror",
                handler([this](Req req) { return store.setMirror(req.matches[1], bodyOf(req)); }));
    control.Get("/control/companies/" + kId + "/outbox",
                handler([this](Req req) { return store.outboxRows(req.matches[1]); }));
    control.Post("/control/companies/" + kId + "/outbox",
                 handler([this](Req req) { return store.enqueue(req.matches[1], bodyOf(req)); }));
    control.Post("/control/outbox/" + kId + "/approve", handler([this](Req req) {
                     // Approving and rejecting need no details, so an empty body counts as an
                     // empty object here, where bodyOf() would refuse it with 400.
                     const Json body = req.body.empty() ? Json::object() : bodyOf(req);
                     return store.approve(req.matches[1], optionalText(body, "approvedBy"));
                 }));
    control.Post("/control/outbox/" + kId + "/reject", handler([this](Req req) {
                     const Json body = req.body.empty() ? Json::object() : bodyOf(req);
                     return store.reject(req.matches[1], optionalText(body, "reason"));
                 }));
    control.Get("/control/faults", handler([this](Req) {
                    Json list = Json::array();
                    for (const auto &fault : faults.armed())
                        list.push_back(faultToJson(fault));
                    return list;
                }));
    control.Post("/control/faults", handler([this](Req req) {
                     // Parsed before arming, so a body that is refused leaves the board unchanged.
                     // The reply is the fault as it was understood, not an echo of the input.
                     const Fault fault = faultFromJson(bodyOf(req));
                     faults.arm(fault);
                     return faultToJson(fault);
                 }));
    control.Delete("/control/faults", handler([this](Req) {
                       faults.clear();
                       return okBody();
                   }));
    control.Get("/control/requests", handler([this](Req) {
                    // Started as an object so that a board without counts answers {} and not null.
                    Json out = Json::object();
                    for (const auto &[name, count] : faults.counts())
                        out[name] = count;
                    return out;
                }));
    control.Delete("/control/requests", handler([this](Req) {
                       faults.resetCounts();
                       return okBody();
                   }));
    control.Get("/control/settings", handler([this](Req) { return settingsJson(); }));
    control.Put("/control/settings", handler([this](Req req) {
                    const Json body = bodyOf(req);
                    if (!body.is_object())
                        throw ApiError(422, "invalid", "The settings are a JSON object.");
                    // A missing key means "leave this setting alone". An explicit null is not a
                    // whole number and is refused.
                    const auto number = [&](const char *key) -> std::optional<std::int64_t> {
                        if (!body.contains(key))
                            return std::nullopt;
                        if (!body[key].is_number_integer() || body[key].get<std::int64_t>() < 0)
                            throw ApiError(422, "invalid", std::string("\"") + key + "\" must be a whole number, 0 or more.");
                        return body[key].get<std::int64_t>();
                    };
                    // All four values are read and checked before the first is stored, so a
                    // request with one bad value changes nothing.
                    const auto claimTimeout = number("claimTimeoutMs");
                    const auto hangTime = number("hangMs");
                    const auto limit = number("claimLimit");
                    const auto lifetime = number("tokenLifetimeSeconds");
                    if (limit && *limit < 1)
                        throw ApiError(422, "invalid", "\"claimLimit\" must be at least 1.");
                    if (claimTimeout)
                        claimTimeoutMs = *claimTimeout;
                    if (hangTime)
                        hangMs = *hangTime;
                    if (limit)
                        claimLimit = static_cast<int>(*limit);
                    if (lifetime)
                        tokenLifetimeSeconds = *lifetime;
                    return settingsJson();
                }));
}

// The route handlers capture the address of Impl. It lives on the heap behind a unique_ptr and so
// keeps that address for as long as the handlers exist.
ServiceSimServer::ServiceSimServer(ServiceSimOptions options) : d(std::make_unique<Impl>(std::move(options)))
{
    d->setUpService();
    d->setUpControl();

    const httplib::Server::HandlerWithResponse notFound = [](const httplib::Request &, httplib::Response &res) {
        // httplib calls this hook for every error status, including those the handlers set
        // themselves. Only answers without a body are filled in, so a handler's own message is not
        // overwritten.
        if (res.body.empty())
            setError(res, res.status, res.status == 404 ? "not_found" : "bad_request",
                     res.status == 404 ? "There is no such endpoint." : "The request could not be read.");
        return httplib::Server::HandlerResponse::Handled;
    };
    // Last resort for exceptions that answer() does not catch, such as one thrown while a fault is
    // applied.
    const auto onException = [](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        setError(res, 500, "internal", "The service had a problem.");
    };
    for (httplib::Server *server : {&d->service, &d->control}) {
        server->set_error_handler(notFound);
        server->set_exception_handler(onException);
        // One worker per open connection: room for hanging requests and a client's idle
        // keep-alive connections.
        const auto workers = static_cast<std::size_t>(std::max(1, d->options.workerThreads));
        // httplib takes ownership of the pool it gets here and asks for one each time it begins to
        // listen, which also serves a restart after stop(). A configured count of zero or less has
        // been raised to one.
        server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        // Idle connections stay open long past the connector's gaps between requests: a
        // server closing one just as the client reuses it makes the client send again.
        server->set_keep_alive_timeout(static_cast<time_t>(d->options.keepAliveTimeout.count()));
        server->set_keep_alive_max_count(1000);
        // Headers and body go out in separate writes: without this, Nagle's algorithm and
        // the client's delayed ACK add tens of milliseconds to every answer.
        server->set_tcp_nodelay(true);
        if (d->options.logRequests) {
            server->set_logger([](const httplib::Request &req, const httplib::Response &res) {
                std::fprintf(stderr, "service-sim: %s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
            });
        }
    }
}

// Needed because destroying a std::thread that is still joinable ends the process.
ServiceSimServer::~ServiceSimServer()
{
    stop();
}

void ServiceSimServer::start()
{
    if (d->running)
        return;
    // Binding happens on the calling thread, so a port that is taken surfaces here as an
    // exception, and the actual port is known before anything is served.
    if (!bind(d->service, d->options.port, d->port))
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(d->options.port));
    {
        // Resets the flag left by an earlier stop(); otherwise each hang after a restart would end
        // at once.
        std::lock_guard lock(d->stopMutex);
        d->stopping = false;
    }
    // The workers that httplib starts inherit this thread's signal mask: with SIGPIPE
    // blocked, writing to a connection the client (or a fault) has closed fails with
    // EPIPE instead of ending the process.
    const auto serve = [](httplib::Server *server) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        server->listen_after_bind();
    };
    // httplib ignores stop() on a server that is not yet running. Without this wait, a stop right
    // after the start could be lost and the join would then block for good.
    const auto waitUntilRunning = [](const httplib::Server &server) {
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    d->serviceThread = std::thread(serve, &d->service);
    waitUntilRunning(d->service);
    // httplib closes a bound socket only when it stops listening: let the service
    // listen, then stop it, when the control port cannot be had.
    if (!bind(d->control, d->options.controlPort, d->controlPort)) {
        d->service.stop();
        d->serviceThread.join();
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(d->options.controlPort));
    }
    d->controlThread = std::thread(serve, &d->control);
    waitUntilRunning(d->control);
    // Set only when both servers are listening, so a failed start leaves the object stopped and
    // start() can be tried again.
    d->running = true;
}

void ServiceSimServer::stop()
{
    if (!d->running)
        return;
    {
        // Changing the flag under the mutex keeps hang() from missing the wake-up between testing
        // the flag and beginning to wait.
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopSignal.notify_all();
    d->service.stop();
    d->control.stop();
    // Connections are dropped after listening has been told to end and before the joins: httplib's
    // listen call returns only when its workers have finished, and a worker may be occupied with
    // an open connection.
    dropAllConnections(d->port);
    dropAllConnections(d->controlPort);
    d->serviceThread.join();
    d->controlThread.join();
    d->running = false;
}

int ServiceSimServer::port() const
{
    return d->port;
}

int ServiceSimServer::controlPort() const
{
    return d->controlPort;
}

// Meaningful only after start(), since the port is 0 before; with a system-chosen port the address
// can change on a restart.
std::string ServiceSimServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(d->port) + kApiPrefix;
}

std::string ServiceSimServer::controlUrl() const
{
    return "http://127.0.0.1:" + std::to_string(d->controlPort) + "/control";
}

// This and the store calls below work without HTTP and even before start(). Refusals reach the
// caller as thrown exceptions, not as error bodies, and no fault or request count is involved.
Json ServiceSimServer::createAccount(const NewAccount &account)
{
    return SimStore::userJson(d->store.createAccount(account));
}

Json ServiceSimServer::accounts()
{
    return d->store.accounts();
}

// The lifetime is given by the caller, so the shared token lifetime plays no part here.
std::string ServiceSimServer::issueToken(const std::string &email, std::chrono::seconds lifetime)
{
    const auto user = d->store.userByEmail(email);
    if (!user)
        throw ApiError(404, "not_found", "No account has that e-mail address.");
    return d->issueToken(*user, lifetime.count());
}

Json ServiceSimServer::companies()
{
    return d->store.allCompanies();
}

Json ServiceSimServer::company(const std::string &companyId)
{
    return d->store.company(companyId);
}

Json ServiceSimServer::masters(const std::string &companyId)
{
    return d->store.masters(companyId);
}

Json ServiceSimServer::vouchers(const std::string &companyId, const std::optional<std::string> &guid)
{
    return d->store.vouchers(companyId, guid);
}

Json ServiceSimServer::outboxRows(const std::string &companyId)
{
    return d->store.outboxRows(companyId);
}

Json ServiceSimServer::enqueueOutbox(const std::string &companyId, const Json &fields)
{
    return d->store.enqueue(companyId, fields);
}

Json ServiceSimServer::approveOutbox(const std::string &rowId, const std::optional<std::string> &approvedBy)
{
    return d->store.approve(rowId, approvedBy);
}

Json ServiceSimServer::rejectOutbox(const std::string &rowId, const std::optional<std::string> &reason)
{
    return d->store.reject(rowId, reason);
}

Json ServiceSimServer::setMirror(const std::string &companyId, const Json &fields)
{
    return d->store.setMirror(companyId, fields);
}

void ServiceSimServer::armFault(const Fault &fault)
{
    d->faults.arm(fault);
}

void ServiceSimServer::clearFaults()
{
    d->faults.clear();
}

// Returned by value, so the caller holds a snapshot that later arming or clearing does not alter.
std::vector<Fault> ServiceSimServer::faults() const
{
    return d->faults.armed();
}

// Keyed by the short names given to route(), such as "login" or "postVouchers", not by path.
std::map<std::string, int> ServiceSimServer::requestCounts() const
{
    return d->faults.counts();
}

void ServiceSimServer::resetRequestCounts()
{
    d->faults.resetCounts();
    // The flood total is kept outside the fault board, so it has to be zeroed separately.
    d->flooded = 0;
}

// Can be read while a flood is running. It is the sum over all floods since the last reset and
// includes the opening bracket of each.
std::int64_t ServiceSimServer::floodedBytes() const
{
    return d->flooded.load();
}

void ServiceSimServer::setClaimTimeout(std::chrono::milliseconds timeout)
{
    d->claimTimeoutMs = timeout.count();
}

// A request that is already hanging keeps the deadline it computed when its wait began.
void ServiceSimServer::setHangDuration(std::chrono::milliseconds duration)
{
    d->hangMs = duration.count();
}

// Zero and negative limits are raised to 1, while the control endpoint refuses them with 422.
void ServiceSimServer::setClaimLimit(int limit)
{
    d->claimLimit = limit < 1 ? 1 : limit;
}

// Affects tokens issued from now on; those already given out carry their expiry inside them.
void ServiceSimServer::setTokenLifetime(std::chrono::seconds lifetime)
{
    d->tokenLifetimeSeconds = lifetime.count();
}

Json ServiceSimServer::settings() const
{
    return d->settingsJson();
}

} // namespace veltrix::service_sim
