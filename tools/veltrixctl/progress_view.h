#pragma once

// Shows a sync's progress on standard error: a live bar on a terminal, plain
// lines (one per new step) when the output goes to a file or a pipe.

#include "data/models/tally.h"

#include <ostream>
#include <string>

namespace veltrixctl {

class ProgressView {
public:
    // `live` draws the bar; by default when standard error is a terminal.
    explicit ProgressView(std::ostream &out, bool live);
    static bool stderrIsTerminal();

    void show(const std::string &company, const veltrix::TallySyncProgress &progress);
    // Ends the bar's line, so what follows starts on a line of its own.
    void done();

private:
    std::ostream &m_out;
    bool m_live;
    bool m_drawn = false;
    std::string m_lastLine;
};

} // namespace veltrixctl
