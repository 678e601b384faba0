/*
 * Makes and checks compact HS256 JSON Web Tokens: header, payload and signature, each base64url
 * text, joined by dots. signToken turns the claims into such a string, and verifyToken takes one
 * apart in order: layout, header, signature, payload, expiry. It returns at the first step that
 * fails, so claims reach the caller only from a token that passed them all. Both need the same
 * secret, and the caller supplies the time in the unit used for the claims.
 */
#include "sim_token.h"

#include "sim_crypto.h"

#include <nlohmann/json.hpp>

namespace veltrix::service_sim {

namespace {

using json = nlohmann::ordered_json;

const std::string &headerPart()
{
    static const std::string header = crypto::base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    return header;
}

} // namespace

std::string signToken(std::string_view secret, const TokenClaims &claims)
{
    json payload = json::object();
    payload["sub"] = claims.userId;
    // Left out rather than written as null, because verifyToken refuses a firmId that is not a
    // string.
    if (claims.firmId)
        payload["firmId"] = *claims.firmId;
    payload["iat"] = claims.issuedAt;
    payload["exp"] = claims.expiresAt;
    std::string signingInput = headerPart() + "." + crypto::base64UrlEncode(payload.dump());
    const std::string signature = crypto::base64UrlEncode(crypto::hmacSha256(secret, signingInput));
    return signingInput + "." + signature;
}

TokenCheck verifyToken(std::string_view secret, std::string_view token, std::int64_t now)
{
    // Returns that set no status hand back the one TokenCheck starts with.
    TokenCheck result;
    const auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos)
        return result;
    const auto secondDot = token.find('.', firstDot + 1);
    // Exactly two dots are required: "a.b" and "a.b.c.d" both stop here.
    if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos)
        return result;

    const std::string_view headerText = token.substr(0, firstDot);
    const std::string_view payloadText = token.substr(firstDot + 1, secondDot - firstDot - 1);
    const std::string_view signatureText = token.substr(secondDot + 1);

    // The algorithm comes from our own header, never from the token's choice: anything
    // but HS256 ("none" included) is refused before the signature is looked at.
    std::string headerBytes;
    if (!crypto::base64UrlDecode(headerText, headerBytes))
        return result;
    // With exceptions off, bad JSON gives a discarded value, which fails is_object() below.
    const json header = json::parse(headerBytes, nullptr, false);
    if (!header.is_object() || !header.contains("alg") || header["alg"] != "HS256")
        return result;

    std::string signature;
    if (!crypto::base64UrlDecode(signatureText, signature))
        return result;
    // The HMAC covers the encoded text as received, so JSON key order and spacing need not be
    // reproduced.
    const std::string expected = crypto::hmacSha256(secret, token.substr(0, secondDot));
    if (!crypto::equalConstantTime(signature, expected)) {
        result.status = TokenStatus::BadSignature;
        return result;
    }

    std::string payloadBytes;
    if (!crypto::base64UrlDecode(payloadText, payloadBytes))
        return result;
    const json payload = json::parse(payloadBytes, nullptr, false);
    if (!payload.is_object() || !payload.contains("sub") || !payload["sub"].is_string() || !payload.contains("exp")
        || !payload["exp"].is_number_integer())
        return result;
    TokenClaims claims;
    claims.userId = payload["sub"].get<std::string>();
    if (payload.contains("firmId")) {
        if (!payload["firmId"].is_string())
            return result;
        claims.firmId = payload["firmId"].get<std::string>();
    }
    claims.expiresAt = payload["exp"].get<std::int64_t>();
    if (payload.contains("iat") && payload["iat"].is_number_integer())
        claims.issuedAt = payload["iat"].get<std::int64_t>();
    // The expiry moment itself is too late: with exp 1000, 999 passes and 1000 is Expired, with
    // result.claims left unset.
    if (now >= claims.expiresAt) {
        result.status = TokenStatus::Expired;
        return result;
    }
    result.status = TokenStatus::Valid;
    result.claims = std::move(claims);
    return result;
}

} // namespace veltrix::service_sim
