// cpp-httplib first: Qt's keyword macros would garble its header.
#include <httplib.h>

#include "support/stand_in_process.h"

#include <QDeadlineTimer>

#include <algorithm>

#include <stdexcept>

namespace veltrix::test {

namespace {

constexpr int kStartMs = 60'000; // generating books takes a moment under the sanitizers
constexpr int kStopMs = 10'000;

std::string after(const std::string &line, const std::string &marker)
{
    const std::size_t at = line.find(marker + " on ");
    if (at == std::string::npos)
        return {};
    std::string rest = line.substr(at + marker.size() + 4);
    const std::size_t end = rest.find_first_of(", \r\n");
    return end == std::string::npos ? rest : rest.substr(0, end);
}

} // namespace

StandInProcess::StandInProcess(const QString &program, const QStringList &arguments)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    // Kept apart so that log lines on standard error are not taken for the first line of standard
    // output.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(kStartMs))
        throw std::runtime_error("cannot start " + program.toStdString() + ": " + m_process.errorString().toStdString());
    // The first line gets a full kStartMs of its own, on top of the wait for the start. The loop
    // is needed because output may arrive in pieces, with no complete line yet.
    const QDeadlineTimer deadline(kStartMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()
            || !m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            // A program that printed its line and ended at once still counts as started: the line
            // is already buffered.
            if (m_process.canReadLine())
                break;
            const std::string output = (m_process.readAllStandardOutput() + m_process.readAllStandardError()).toStdString();
            // The destructor does not run for an object whose constructor throws, so the process
            // is ended here.
            stop();
            throw std::runtime_error(program.toStdString() + " did not start; its output:\n" + output);
        }
    }
    m_firstLine = m_process.readLine().trimmed().toStdString();
}

StandInProcess::~StandInProcess()
{
    stop();
}

std::uint16_t StandInProcess::port(const std::string &marker) const
{
    const std::string url = address(marker);
    const std::size_t colon = url.rfind(':');
    if (colon == std::string::npos)
        return 0;
    return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

std::string StandInProcess::address(const std::string &marker) const
{
    return after(m_firstLine, marker);
}

bool StandInProcess::running() const
{
    return m_process.state() == QProcess::Running;
}

void StandInProcess::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopMs);
    }
}

nlohmann::json controlCall(const std::string &base, const std::string &method, const std::string &path,
                           const nlohmann::json &body)
{
    // "http://127.0.0.1:C/control" → host part and path prefix.
    const std::size_t hostStart = base.find("://") + 3;
    const std::size_t pathStart = base.find('/', hostStart);
    const std::string host = base.substr(0, pathStart);
    const std::string prefix = pathStart == std::string::npos ? std::string() : base.substr(pathStart);

    httplib::Client client(host);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    const std::string target = prefix + path;
    // Only POST and PUT send this text; a body passed with GET or DELETE is ignored.
    const std::string text = body.is_null() ? std::string() : body.dump();
    const auto send = [&]() -> httplib::Result {
        if (method == "GET")
            return client.Get(target);
        if (method == "POST")
            return client.Post(target, text, "application/json");
        if (method == "PUT")
            return client.Put(target, text, "application/json");
        if (method == "DELETE")
            return client.Delete(target);
        throw std::invalid_argument("controlCall: unknown method " + method);
    };
    const httplib::Result result = send();
    if (!result)
        throw std::runtime_error(method + " " + target + ": no answer (" + httplib::to_string(result.error()) + ")");
    if (result->status < 200 || result->status > 299)
        throw std::runtime_error(method + " " + target + ": " + std::to_string(result->status) + " " + result->body);
    // An empty text is not valid JSON and would make parse() throw, so it becomes null. Other text
    // that is not JSON throws nlohmann's parse_error, not the runtime_error used above.
    return result->body.empty() ? nlohmann::json() : nlohmann::json::parse(result->body);
}

} // namespace veltrix::test
