/*
 * Reads names, texts and flags out of a pugixml tree for the parsers. Element texts are joined by
 * a walk over everything below the element and then trimmed of Unicode whitespace; textOf skips
 * the copy when the element itself holds the only text. Nothing is stored between calls. Returned
 * views point into the caller's text, the document or the scratch string, and end with them.
 */
#include "features/tally/gateway/tally_readers.h"

#include "data/models/tally.h"

#include "core/text_codec.h"

namespace veltrix::tally_xml::detail {

namespace {

// The zero-width space U+200B lies just past the 2000 to 200A range and is not trimmed.
bool isUnicodeSpace(char32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
           || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F
           || cp == 0x3000 || cp == 0xFEFF;
}

void appendInnerText(pugi::xml_node node, std::string &out)
{
    // With parse_embed_pcdata an element's first text sits in its own value.
    if (node.type() == pugi::node_element)
        out += node.value();
    // The walk starts below `node`, hence the separate step above for its own value.
    // <A>x<B>y</B>z</A> gives "xyz"; comments and processing instructions add nothing.
    walkBelow(node, [&](pugi::xml_node current) {
        const auto type = current.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_element)
            out += current.value();
        return type == pugi::node_element;
    });
}

// trim, with a shortcut for texts that start and end with a visible ASCII
// character (nearly all of them).
std::string_view trimmed(std::string_view text)
{
    // Bytes from 0x80 on fail this test whether char is signed or not, so a possible no-break
    // space at either end reaches the full trim.
    const auto visible = [](char c) { return c > ' ' && c < 0x7F; };
    if (!text.empty() && visible(text.front()) && visible(text.back()))
        return text;
    return trim(text);
}

} // namespace

std::string_view trim(std::string_view s)
{
    while (!s.empty()) {
        const std::size_t len = codec::utf8SequenceLength(s, 0);
        if (len == 0 || !isUnicodeSpace(codec::utf8At(s, 0, len)))
            break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = s.size() - 1;
        // Continuation bytes are 10xxxxxx and a code point has at most 4 bytes. For "a" followed
        // by C2 A0 this steps from A0 back to C2, and both bytes are removed as one no-break
        // space.
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t len = codec::utf8SequenceLength(s, start);
        // The sequence must end exactly at the end of the text; stray bytes stop the trimming and
        // are kept.
        if (len != s.size() - start || !isUnicodeSpace(codec::utf8At(s, start, len)))
            break;
        s.remove_suffix(len);
    }
    return s;
}

std::string innerText(pugi::xml_node node)
{
    std::string out;
    appendInnerText(node, out);
    return out;
}

std::string text(pugi::xml_node element, const char *name)
{
    const pugi::xml_node child = element.child(name);
    if (!child)
        return {};
    const std::string inner = innerText(child);
    return std::string(trim(inner));
}

std::string name(pugi::xml_node element)
{
    if (const pugi::xml_attribute attribute = element.attribute("NAME")) {
        const std::string_view value = trim(attribute.value());
        // A blank attribute counts as absent, so the NAME child is read.
        if (!value.empty())
            return std::string(value);
    }
    return text(element, "NAME");
}

pugi::xml_node firstDescendant(pugi::xml_node node, const char *name)
{
    const std::string_view tag(name);
    pugi::xml_node found;
    walkBelow(node, [&](pugi::xml_node current) {
        if (!sameName(current.name(), tag) || current.type() != pugi::node_element)
            return Walk::Into;
        found = current;
        return Walk::Stop;
    });
    return found;
}

std::string_view textOf(pugi::xml_node element, std::string &scratch)
{
    if (!element)
        return {};
    // With embedded text, an element holding one plain text has no child node.
    if (!element.first_child())
        return trimmed(element.value());
    // Overwrites `scratch`: a view from an earlier call with the same string is no longer valid.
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
    // More than n bytes may still fit: "éé" has 4 bytes but 2 units.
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
        // Only the text is folded, so a word passed with lower-case letters never matches.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upperWord[i])
            return false;
    }
    return true;
}

} // namespace veltrix::tally_xml::detail
