#include "features/tally/gateway/tally_readers.h"

#include "data/models/tally.h"
#include "features/tally/gateway/tally_xml.h"

namespace veltrix::tally_xml::detail {

namespace {

// trim, with a shortcut for texts that start and end with a visible ASCII
// character (nearly all of them).
std::string_view trimmed(std::string_view text)
{
    const auto visible = [](char c) { return c > ' ' && c < 0x7F; };
    if (!text.empty() && visible(text.front()) && visible(text.back()))
        return text;
    return trim(text);
}

} // namespace

std::string_view textOf(pugi::xml_node element, std::string &scratch)
{
    if (!element)
        return {};
    // With embedded text, an element holding one plain text has no child node.
    if (!element.first_child())
        return trimmed(element.value());
    scratch = innerText(element);
    return trimmed(scratch);
}

bool yes(std::string_view text)
{
    return equalsIgnoringCase(trim(text), "YES");
}

std::string cap(std::string_view text, std::size_t n)
{
    // Every UTF-16 code unit takes at least one UTF-8 byte.
    if (text.size() <= n)
        return std::string(text);
    return capUtf16(text, n);
}

std::optional<std::string> cappedOrNull(std::string_view text, std::size_t n)
{
    if (text.empty())
        return std::nullopt;
    return cap(text, n);
}

bool equalsIgnoringCase(std::string_view text, std::string_view upperWord)
{
    if (text.size() != upperWord.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upperWord[i])
            return false;
    }
    return true;
}

} // namespace veltrix::tally_xml::detail
