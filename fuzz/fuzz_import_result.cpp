// TallyPrime's answer to an import, read as text (no XML needed): first the raw
// bytes, then the same bytes as the client decodes them.

#include "features/tally/gateway/tally_import.h"
#include "features/tally/gateway/tally_xml.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace veltrix;
using namespace veltrix::tally_xml;

namespace {

void checkResult(const TallyImportResult &result)
{
    for (const std::string &error : result.lineErrors) {
        if (error.empty() || error.front() == ' ' || error.back() == ' ' || error.find("  ") != std::string::npos)
            std::abort();
    }
    if (result.lastVchId) {
        if (result.lastVchId->empty() || *result.lastVchId == "0")
            std::abort();
        for (const char c : *result.lastVchId) {
            if (c < '0' || c > '9')
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    checkResult(parseImportResult(bytes));
    checkResult(parseImportResult(decodeTally(bytes)));
    return 0;
}
