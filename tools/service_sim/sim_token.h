#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// HS256 JSON Web Tokens as the billing service issues them: the payload names the
// user ("sub"), the firm the token is scoped to ("firmId", absent for the master
// account) and the expiry ("exp", seconds since the epoch).
namespace veltrix::service_sim {

struct TokenClaims {
    std::string userId;
    std::optional<std::string> firmId;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
};

enum class TokenStatus { Valid, Malformed, BadSignature, Expired };

struct TokenCheck {
    TokenStatus status = TokenStatus::Malformed;
    TokenClaims claims;
};

std::string signToken(std::string_view secret, const TokenClaims &claims);

// Checks the form, the algorithm, the signature (in constant time) and then the expiry
// against `now` (seconds since the epoch). Claims are filled only when Valid.
TokenCheck verifyToken(std::string_view secret, std::string_view token, std::int64_t now);

} // namespace veltrix::service_sim
