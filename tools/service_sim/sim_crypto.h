#pragma once

#include <string>
#include <string_view>

// Small wrappers over OpenSSL for the stand-in's accounts and tokens. Byte strings
// travel as std::string.
namespace veltrix::service_sim::crypto {

std::string randomBytes(std::size_t count);
// Lower-case hex of `count` random bytes: ids, markers.
std::string randomHex(std::size_t count);

std::string hex(std::string_view bytes);

std::string base64UrlEncode(std::string_view bytes);
// Strict: only the URL-safe alphabet, no padding. False on anything else.
bool base64UrlDecode(std::string_view text, std::string &out);

std::string hmacSha256(std::string_view key, std::string_view data);
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations);

// Compares in time that depends only on the length.
bool equalConstantTime(std::string_view a, std::string_view b);

} // namespace veltrix::service_sim::crypto
