#pragma once

// The parsed answer, and parseTally, which makes one from an answer's text:
// scrubbed, parsed in place, and TallyPrime's own error reports raised.

#include "features/tally/gateway/tally_exception.h"

#include <pugixml.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace veltrix {

// A parsed TallyPrime answer. The tree is parsed in place, so the document owns
// the text buffer it points into; it can be moved but not copied.
class TallyDocument {
public:
    // An empty document (no root), so the type can wait in a task's result.
    TallyDocument();
    TallyDocument(TallyDocument &&) noexcept;
    TallyDocument &operator=(TallyDocument &&) noexcept;
    ~TallyDocument();

    // The document node; descendant searches start here.
    pugi::xml_node document() const;
    // The root element.
    pugi::xml_node root() const;
    // The size of the parsed text, in bytes.
    std::size_t textBytes() const;

private:
    struct Holder;
    explicit TallyDocument(std::unique_ptr<Holder> holder);
    friend TallyDocument parseTallyDocument(std::string text);
    std::unique_ptr<Holder> d;
};

namespace tally_xml {

// Drops forbidden control-character references and byte-order marks, parses,
// and raises TallyPrime's own error reports as TallyException.
TallyDocument parseTally(std::string text);

} // namespace tally_xml

// Declared here so TallyDocument can befriend it; use tally_xml::parseTally.
TallyDocument parseTallyDocument(std::string text);

} // namespace veltrix
