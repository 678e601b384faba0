#pragma once

// Small readers shared by the probes and the master, voucher and import
// parsers: texts of elements (trimmed as the parsers compare them, or without
// copying), capped texts, flags, and walks over the tree that call into
// pugixml as little as they can.

#include <pugixml.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace veltrix::tally_xml::detail {

// Unicode whitespace trimmed from both ends, as the parsers compare texts.
std::string_view trim(std::string_view s);

// All text and CDATA below `node`, joined, untrimmed.
std::string innerText(pugi::xml_node node);

// The trimmed inner text of the first direct child element called `name`; ""
// when there is none.
std::string text(pugi::xml_node element, const char *name);

// The NAME attribute, trimmed, when present and not empty; else the NAME child.
std::string name(pugi::xml_node element);

// The first element called `name` below `node`, in document order.
pugi::xml_node firstDescendant(pugi::xml_node node, const char *name);

// The trimmed inner text of `element` ("" for a null node). Points into the
// document when the element holds one plain text, else into `scratch`.
std::string_view textOf(pugi::xml_node element, std::string &scratch);

// True exactly when the text, trimmed and lower-cased, is "yes".
bool yes(std::string_view text);

// The text cut to at most n characters (UTF-16 code units, as the service
// counts them).
std::string cap(std::string_view text, std::size_t n);

// Null for an empty text, else the text cut to n characters.
std::optional<std::string> cappedOrNull(std::string_view text, std::size_t n);

// ASCII case-insensitive equality of a text with an upper-case ASCII word.
bool equalsIgnoringCase(std::string_view text, std::string_view upperWord);

// Whether the element name `name` is exactly `tag`, without measuring `name`.
inline bool sameName(const char *name, std::string_view tag)
{
    for (const char c : tag) {
        if (*name != c)
            return false;
        ++name;
    }
    return *name == '\0';
}

// Index of `name` in `tags`, or -1. Lets a parser sort an element's children
// into slots in one pass.
template <std::size_t N>
int tagIndex(const char *name, const std::array<std::string_view, N> &tags)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (tags[i][0] == name[0] && sameName(name, tags[i]))
            return static_cast<int>(i);
    }
    return -1;
}

// Sizes `records` for the elements called `tag` that stand side by side from
// `first` on, as the records of an export do: a list of hundreds of thousands
// is then made once instead of being moved every time it grows. Never sized
// beyond one record for every 256 bytes of the answer's `textBytes` (no real
// record is shorter), so that an answer of empty elements cannot make it claim
// gigabytes; the list still grows past that when it must.
template <typename Records>
void reserveRecords(Records &records, pugi::xml_node first, std::string_view tag, std::size_t textBytes)
{
    const std::size_t limit = textBytes / 256 + 1;
    std::size_t count = 0;
    for (pugi::xml_node node = first; node && count < limit; node = node.next_sibling()) {
        if (sameName(node.name(), tag))
            ++count;
    }
    records.reserve(count);
}

// What a walk over the tree does after a visit: go into the node's children,
// go over them, or end the walk.
enum class Walk { Into, Over, Stop };

// Visits every node below `node` in document order, without recursion (answers
// can nest deeply). The visit returns a Walk, or a flag: false does not go into
// the node's children. Every walk over the tree is this one.
template <typename Visit>
void walkBelow(pugi::xml_node node, Visit &&visit)
{
    pugi::xml_node current = node.first_child();
    while (current) {
        bool into;
        if constexpr (std::is_same_v<std::invoke_result_t<Visit &, pugi::xml_node>, Walk>) {
            const Walk step = visit(current);
            if (step == Walk::Stop)
                return;
            into = step == Walk::Into;
        } else {
            into = visit(current);
        }
        if (pugi::xml_node child = into ? current.first_child() : pugi::xml_node()) {
            current = child;
            continue;
        }
        for (;;) {
            if (pugi::xml_node sibling = current.next_sibling()) {
                current = sibling;
                break;
            }
            current = current.parent();
            if (!current || current == node)
                return;
        }
    }
}

// Calls fn(element) for every element called `tag` below `node`, in document
// order. Cheaper per node than a general walk: most names differ from the tag
// in their first character. When fn returns a flag, false skips the element's
// own descendants (fn has seen to them).
template <typename Fn>
void forEachNamed(pugi::xml_node node, std::string_view tag, Fn &&fn)
{
    walkBelow(node, [&](pugi::xml_node current) {
        const char *name = current.name();
        if (name[0] != tag[0] || !sameName(name, tag) || current.type() != pugi::node_element)
            return true;
        if constexpr (std::is_same_v<std::invoke_result_t<Fn &, pugi::xml_node>, bool>) {
            return fn(current);
        } else {
            fn(current);
            return true;
        }
    });
}

// Calls fn(node) for every node below `node` in document order. Text nodes
// come too, with an empty name, so callers that match names need no type check.
template <typename Fn>
void forEachBelow(pugi::xml_node node, Fn &&fn)
{
    walkBelow(node, [&](pugi::xml_node current) {
        fn(current);
        return true;
    });
}

} // namespace veltrix::tally_xml::detail
