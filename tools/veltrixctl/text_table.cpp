/*
 * Collects rows of text and prints them as aligned columns, measuring widths only in print, once
 * all rows are known. Data cells pass through printable as they are added, so control characters
 * in them cannot upset the layout; headers are stored as given.
 */
#include "text_table.h"

#include <algorithm>

namespace veltrixctl {

namespace {

// Width on the terminal, taken as the number of code points.
std::size_t widthOf(const std::string &text)
{
    // Skips UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, two bytes, and counts as 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

TextTable::TextTable(std::vector<std::string> headers) : m_right(headers.size(), false)
{
    m_rows.push_back(std::move(headers));
}

void TextTable::alignRight(std::size_t column)
{
    m_right.at(column) = true;
}

void TextTable::addRow(std::vector<std::string> cells)
{
    // Short rows get empty cells and extra cells are dropped, so print can index widths and
    // m_right by column.
    cells.resize(m_right.size());
    for (std::string &cell : cells)
        cell = printable(cell);
    m_rows.push_back(std::move(cells));
}

void TextTable::print(std::ostream &out) const
{
    std::vector<std::size_t> widths(m_right.size(), 0);
    for (const auto &row : m_rows) {
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], widthOf(row[c]));
    }
    for (const auto &row : m_rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Cannot go below zero, since widths[c] is the maximum over these same cells.
            const std::string padding(widths[c] - widthOf(row[c]), ' ');
            if (c > 0)
                line += "  ";
            line += m_right[c] ? padding + row[c] : row[c] + padding;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
    }
}

std::string printable(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bytes C2 85 give one '?', while C3 A9 is copied unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
                   && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?'; // U+0080 to U+009F, the C1 controls
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace veltrixctl
