#include "data/models/tally.h"

#include "data/models/json_read.h"

namespace veltrix {

std::string capUtf16(std::string_view utf8, std::size_t maxUnits)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 1;
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        const std::size_t unitsHere = len == 4 ? 2 : 1; // four-byte sequences are surrogate pairs
        if (units + unitsHere > maxUnits)
            break;
        units += unitsHere;
        i = std::min(i + len, utf8.size());
    }
    return std::string(utf8.substr(0, i));
}

} // namespace veltrix
