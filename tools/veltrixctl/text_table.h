#pragma once

// A plain text table for the terminal: columns padded to their widest cell.

#include <ostream>
#include <string>
#include <vector>

namespace veltrixctl {

class TextTable {
public:
    explicit TextTable(std::vector<std::string> headers);

    // Numbers are right-aligned; set per column.
    void alignRight(std::size_t column);
    void addRow(std::vector<std::string> cells);
    void print(std::ostream &out) const;

private:
    std::vector<std::vector<std::string>> m_rows; // the headers first
    std::vector<bool> m_right;
};

// The text with control characters shown as '?', so data from TallyPrime can
// not drive the terminal.
std::string printable(const std::string &text);

} // namespace veltrixctl
