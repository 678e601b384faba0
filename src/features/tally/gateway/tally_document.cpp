/*
 * Parses answer text into a pugixml tree and raises the errors TallyPrime reports inside it.
 * parseTally scrubs the text and passes it to parseScrubbed, which a decoder that has scrubbed
 * already calls directly. parseScrubbed builds the tree through parseTallyDocument, then searches
 * it for an error before handing it back, so a caller gets either a usable document or a
 * TallyException.
 */
#include "features/tally/gateway/tally_document.h"

#include "features/tally/gateway/tally_parse_memory.h"
#include "features/tally/gateway/tally_readers.h"
#include "features/tally/gateway/tally_scrub.h"
#include "features/tally/gateway/tally_xml_internal.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace veltrix {

// Kept on the heap so that moving a TallyDocument moves neither member. A short std::string holds
// its characters inside itself, and moving it would leave the tree pointing at the old place.
struct TallyDocument::Holder {
    Holder() = default;
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    ~Holder()
    {
        // The tree goes first: the next answer may write into the buffer.
        document.reset();
        tally_xml::keepTextBuffer(std::move(buffer));
    }

    std::string buffer; // the tree points into it
    pugi::xml_document document;
};

TallyDocument::TallyDocument() : d(std::make_unique<Holder>()) { }
TallyDocument::TallyDocument(std::unique_ptr<Holder> holder) : d(std::move(holder)) { }
TallyDocument::TallyDocument(TallyDocument &&) noexcept = default;
TallyDocument &TallyDocument::operator=(TallyDocument &&) noexcept = default;
TallyDocument::~TallyDocument() = default;

pugi::xml_node TallyDocument::document() const
{
    return d->document;
}
pugi::xml_node TallyDocument::root() const
{
    return d->document.document_element();
}
std::size_t TallyDocument::textBytes() const
{
    return d->buffer.size();
}

namespace {

const char *const kNotXml = "Tally sent something that is not XML. Check that the port belongs to TallyPrime.";

// Only '\n' needs replacing: pugi::parse_default has already turned "\r\n" and a lone "\r" into
// it.
std::string joinLines(std::string s)
{
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

} // namespace

// Parses text that parseTally has already scrubbed.
TallyDocument parseTallyDocument(std::string text)
{
    tally_xml::useParseMemory();
    auto holder = std::make_unique<TallyDocument::Holder>();
    holder->buffer = std::move(text);
    // The text must be in its final place before this call, since names and values stay in the
    // buffer. With parse_embed_pcdata an element's first text is stored in the element itself, not
    // in a child node.
    const auto result = holder->document.load_buffer_inplace(
        holder->buffer.data(), holder->buffer.size(), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf8);
    if (!result || !holder->document.document_element())
        throw TallyException(kNotXml);
    return TallyDocument(std::move(holder));
}

namespace tally_xml {

TallyDocument detail::parseScrubbed(std::string text, bool mayReport)
{
    TallyDocument document = parseTallyDocument(std::move(text));

    std::string report;
    // A LINEERROR wins over an ERRORMSG, and a blank one falls through to it. Without mayReport
    // both searches of the tree are skipped.
    if (mayReport) {
        if (pugi::xml_node lineError = detail::firstDescendant(document.document(), "LINEERROR"))
            report = std::string(detail::trim(detail::innerText(lineError)));
        if (report.empty()) {
            if (pugi::xml_node errorMsg = detail::firstDescendant(document.document(), "ERRORMSG"))
                report = std::string(detail::trim(detail::innerText(errorMsg)));
        }
    }
    if (!report.empty())
        throw TallyException("Tally: " + joinLines(std::move(report)));

    // The root is compared without its namespace prefix, so "x:RESPONSE" is an error as well. This
    // check does not depend on mayReport.
    std::string_view rootName = document.root().name();
    if (const auto colon = rootName.rfind(':'); colon != std::string_view::npos)
        rootName.remove_prefix(colon + 1);
    if (rootName == "RESPONSE")
        throw TallyException("Tally: " + std::string(detail::trim(detail::innerText(document.root()))));
    return document;
}

TallyDocument parseTally(std::string text)
{
    const bool mayReport = detail::scrubInPlace(text);
    return detail::parseScrubbed(std::move(text), mayReport);
}

} // namespace tally_xml
} // namespace veltrix
