/*
 * Shows sync progress either as a bar redrawn in place or, when the output is not live, as plain
 * lines. The view remembers what it printed last, so done() must follow the last show() to end the
 * bar's line and reset it for another run.
 */
#include "progress_view.h"

#include "text_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace veltrixctl {

namespace {

constexpr int kBarWidth = 24;

// Rounds and limits: 0.456 gives "46%", 1.2 gives "100%".
std::string percent(double fraction)
{
    return std::to_string(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
}

} // namespace

ProgressView::ProgressView(std::ostream &out, bool live) : m_out(out), m_live(live) { }

bool ProgressView::stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

void ProgressView::show(const std::string &company, const veltrix::TallySyncProgress &progress)
{
    const std::string name = printable(company);
    const std::string message = printable(progress.message);
    if (!m_live) {
        // One line per step; the many updates of one step would only be noise.
        const std::string line = name + ": " + message;
        // Only a line equal to the one just before is dropped.
        if (line != m_lastLine) {
            m_out << line << '\n';
            m_out.flush();
            m_lastLine = line;
        }
        return;
    }
    std::string bar;
    if (progress.fraction) {
        // Rounds down, so the bar fills only at 1.0: 0.99 * 24 = 23.76 gives 23 marks beside
        // "99%".
        const int filled = static_cast<int>(std::clamp(*progress.fraction, 0.0, 1.0) * kBarWidth);
        bar = "[" + std::string(static_cast<std::size_t>(filled), '#')
              + std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " + percent(*progress.fraction);
    } else {
        // Dots instead of dashes mean the share done is unknown, not zero.
        bar = "[" + std::string(kBarWidth, '.') + "]";
    }
    // Carriage return and erase-line: the bar redraws in place.
    m_out << "\r\x1b[K" << name << ' ' << bar << ' ' << message;
    m_out.flush();
    m_drawn = true;
}

void ProgressView::done()
{
    // Plain lines already end with a newline; only a drawn bar needs one.
    if (m_drawn) {
        m_out << '\n';
        m_out.flush();
    }
    m_drawn = false;
    m_lastLine.clear();
}

} // namespace veltrixctl
