/*
 * Helpers that pull values out of a parsed XML tree: trimmed text, a search by tag at any depth,
 * and a choice between two child names. A missing element reads as empty text rather than an
 * error, and orNull turns that emptiness into no value.
 */
#include "features/tally/tally_readers.h"

#include "features/tally/tally_xml.h"

namespace veltrix::tally_xml::detail {

// The result may point into scratch, so copy it before scratch is reused or goes away.
std::string_view textOf(pugi::xml_node element, std::string &scratch)
{
    if (!element)
        return {};
    // With embedded text, an element holding one plain text has no child node.
    if (!element.first_child())
        return trim(element.value());
    scratch = innerText(element);
    return trim(scratch);
}

std::string textOf(pugi::xml_node element)
{
    std::string scratch;
    return std::string(textOf(element, scratch));
}

// Walks the subtree in document order without recursion and returns the first match that has text;
// an empty match does not end the search.
std::string deep(pugi::xml_node element, const char *tag)
{
    std::string found;
    std::string scratch;
    pugi::xml_node current = element.first_child();
    while (current) {
        if (sameName(current.name(), tag)) {
            const std::string_view text = textOf(current, scratch);
            if (!text.empty())
                return std::string(text);
        }
        if (pugi::xml_node child = current.first_child()) {
            current = child;
            continue;
        }
        // Climbs until a sibling is left, stopping at element so the search stays inside its
        // subtree.
        while (current != element && !current.next_sibling())
            current = current.parent();
        if (current == element)
            break;
        current = current.next_sibling();
    }
    return found;
}

bool yes(std::string_view text) { return equalsIgnoringCase(trim(text), "YES"); }

std::string cap(std::string_view text, std::size_t n)
{
    // Every UTF-16 code unit takes at least one UTF-8 byte.
    if (text.size() <= n)
        return std::string(text);
    // More than n bytes may still fit: four euro signs are 12 bytes but 4 units.
    return capUtf16(text, n);
}

std::optional<std::string> orNull(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

double sum(const std::vector<TallyEntry> &entries)
{
    double total = 0.0;
    for (const TallyEntry &entry : entries)
        total += entry.amount;
    return total;
}

// Children named second count only when none is named first, so the result never mixes the two.
std::vector<pugi::xml_node> lists(pugi::xml_node element, const char *first, const char *second)
{
    std::vector<pugi::xml_node> firsts;
    std::vector<pugi::xml_node> seconds;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (sameName(child.name(), first))
            firsts.push_back(child);
        else if (firsts.empty() && sameName(child.name(), second))
            seconds.push_back(child);
    }
    return firsts.empty() ? seconds : firsts;
}

// upperWord must already be in capitals: only text is folded, and only its ASCII letters.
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
