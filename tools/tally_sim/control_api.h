#pragma once

// The JSON control interface of the stand-in TallyPrime (its endpoints are
// listed in tools/tally_sim/README.md): companies, vouchers and masters,
// request counts, faults and settings. Loopback only.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace veltrix::tally_sim {

class TallySimServer;

class ControlApi {
public:
    explicit ControlApi(TallySimServer &server);
    ~ControlApi();

    void listen(const std::string &host, std::uint16_t port); // throws std::runtime_error
    std::uint16_t port() const { return m_port; }
    void start();
    void stop();

private:
    void routes();

    TallySimServer &m_sim;
    std::unique_ptr<httplib::Server> m_http;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace veltrix::tally_sim
