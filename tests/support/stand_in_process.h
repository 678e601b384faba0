#pragma once

// A stand-in (tally-sim, service-sim) started as a real process on free ports,
// the way the demo starts it, with a JSON client for its control interface.
// The process is stopped (SIGTERM, then killed) when the object goes.

#include <nlohmann/json.hpp>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

namespace veltrix::test {

class StandInProcess {
public:
    // Starts `program` with `arguments` and waits for its first line on
    // standard output, which names its ports. Throws std::runtime_error with
    // the stand-in's own output when it does not start.
    StandInProcess(const QString &program, const QStringList &arguments);
    ~StandInProcess();
    StandInProcess(const StandInProcess &) = delete;
    StandInProcess &operator=(const StandInProcess &) = delete;

    // The first line, e.g. "service-sim: service on http://127.0.0.1:P/api/v1, control on http://127.0.0.1:C/control".
    const std::string &firstLine() const { return m_firstLine; }
    // The port after "on http://HOST:" that follows `marker` in the first line
    // (0 when it is not there): port("stand-in") for tally-sim, port("control") for either.
    std::uint16_t port(const std::string &marker) const;
    // The address after `marker` + " on " in the first line, up to a comma or the end.
    std::string address(const std::string &marker) const;

    bool running() const;
    // Ends the process now, as a user closing it would (SIGTERM), and waits.
    void stop();

private:
    QProcess m_process;
    std::string m_firstLine;
};

// A JSON request to a control interface at `base` (e.g. "http://127.0.0.1:9001"
// or "http://127.0.0.1:8081/control") on loopback. Throws std::runtime_error with
// the answer when the status is not 2xx. An empty answer gives null.
nlohmann::json controlCall(const std::string &base, const std::string &method, const std::string &path,
                           const nlohmann::json &body = nullptr);

} // namespace veltrix::test
