/*
 * Extracts the firm from a dot-separated token: it cuts out the middle part, undoes the base64url,
 * parses the JSON and reads one field, and a step that fails gives null instead of an exception.
 */
#include "core/offline.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

namespace veltrix {

std::optional<std::string> scopeOfToken(std::string_view token)
{
    QByteArray middle;
    int parts = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '.')
            continue;
        // For "a.b.c" the first dot sets start to 2 and the second copies "b"; parts ends at 3,
        // the only count accepted below.
        if (parts == 1)
            start = i + 1;
        else if (parts == 2)
            middle = QByteArray(token.data() + start, static_cast<qsizetype>(i - start));
        ++parts;
    }
    if (parts != 3)
        return std::nullopt;

    // Base64url without padding, as tokens carry it; the standard alphabet is accepted too.
    middle.replace('+', '-').replace('/', '_');
    // Four characters carry three bytes, so a remainder of 2 or 3 gets its padding back, while a
    // single leftover character cannot hold a whole byte.
    switch (middle.size() % 4) {
    case 1:
        return std::nullopt;
    case 2:
        middle.append("==");
        break;
    case 3:
        middle.append('=');
        break;
    default:
        break;
    }
    const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::Base64UrlEncoding
                                                                    | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;

    // The JSON parser rejects bytes that are not UTF-8.
    const auto payload = nlohmann::json::parse(decoded.decoded.constBegin(), decoded.decoded.constEnd(), nullptr,
                                               /*allow_exceptions=*/false);
    if (!payload.is_object())
        return std::nullopt;
    const auto firm = payload.find("firmId");
    if (firm == payload.end())
        return std::nullopt;
    if (firm->is_string())
        return firm->get<std::string>();
    // The number 42 and the string "42" give the same text.
    if (firm->is_number())
        return firm->dump();
    return std::nullopt;
}

} // namespace veltrix
