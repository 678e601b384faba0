#pragma once

// The stand-in TallyPrime as one object: the books, TallyPrime's XML port and
// the JSON control port, each serving on its own threads. Tests and benchmarks
// start it on 127.0.0.1 with port 0 and read the bound ports back.
//
//     veltrix::tally_sim::TallySimServer sim({.books = {.companies = 1, .vouchers = 500}});
//     sim.start();
//     ... http://127.0.0.1:<sim.port()>/ ...
//     sim.addFault({.kind = "import", .action = FaultAction::DropAfterApply});
//     sim.read([](const Books &books) { ... });
//     sim.stop();  // also done by the destructor

#include "tally_sim/books.h"
#include "tally_sim/faults.h"
#include "tally_sim/generator.h"
#include "tally_sim/http_wire.h"
#include "tally_sim/sim_text.h"
#include "tally_sim/voucher_cache.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace veltrix::tally_sim {

class ControlApi;

struct TallySimOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0; // 0: any free port
    bool control = true;
    std::uint16_t controlPort = 0; // always on 127.0.0.1
    GeneratorOptions books;
    AnswerEncoding encoding = AnswerEncoding::Utf16LeBom;
    std::string release = "7.0";
};

class TallySimServer {
public:
    explicit TallySimServer(TallySimOptions options = {});
    ~TallySimServer();
    TallySimServer(const TallySimServer &) = delete;
    TallySimServer &operator=(const TallySimServer &) = delete;

    // Binds both ports and starts serving. Throws std::runtime_error when a
    // port cannot be bound.
    void start();
    void stop();

    std::uint16_t port() const;
    std::uint16_t controlPort() const;
    std::string url() const; // http://127.0.0.1:<port>
    std::string controlUrl() const; // http://127.0.0.1:<controlPort>

    // The books, under the server's lock (shared for reading).
    template <typename Fn>
    decltype(auto) read(Fn &&fn) const
    {
        std::shared_lock lock(m_booksMutex);
        return fn(std::as_const(m_books));
    }
    template <typename Fn>
    decltype(auto) modify(Fn &&fn)
    {
        std::unique_lock lock(m_booksMutex);
        return fn(m_books);
    }

    void addFault(Fault fault) { m_faults.add(std::move(fault)); }
    void clearFaults() { m_faults.clear(); }
    std::vector<Fault> faults() const { return m_faults.list(); }
    std::map<std::string, std::int64_t> requestCounts() const { return m_faults.counts(); }
    std::int64_t requestCount(const std::string &kind) const { return m_faults.count(kind); }
    void resetRequestCounts() { m_faults.resetCounts(); }
    // Bytes that flood faults put on the wire since the start.
    std::int64_t floodedBytes() const;

    void setEncoding(AnswerEncoding encoding);
    AnswerEncoding encoding() const;
    void setRelease(std::string release);
    std::string release() const;

    // One request body answered as TallyPrime would, as UTF-8 text, written
    // afresh: no HTTP, no faults, not counted. For checks of the answers alone.
    std::string answer(std::string_view requestBody);

    // What the port answers to one request, faults and counting included, short
    // of the socket: its own time is what a benchmark of the stand-in measures.
    HttpReply serve(const HttpRequest &request);
    // Forgets the vouchers kept written out (the next export writes them again).
    void clearVoucherCache() { m_voucherCache.clear(); }

private:
    HttpReply encoded(std::string text) const;
    HttpReply encoded(std::string text, AnswerEncoding encoding) const;

    TallySimOptions m_options;
    mutable std::shared_mutex m_booksMutex;
    Books m_books;
    FaultPlan m_faults;
    mutable std::mutex m_settingsMutex;
    AnswerEncoding m_encoding;
    std::string m_release;
    VoucherCache m_voucherCache;
    std::unique_ptr<HttpWire> m_wire;
    std::unique_ptr<ControlApi> m_control;
    std::uint64_t m_garbageSeed = 0x5EED;
};

} // namespace veltrix::tally_sim
