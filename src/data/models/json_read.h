#pragma once

// Strict readers for the service's JSON answers. A key that is missing or of the
// wrong type fails the whole read with a JsonReadError naming the key; nothing
// is ever half filled.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace veltrix {

class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    JsonReadError(const std::string &message, std::string field, std::string expected)
        : std::runtime_error(message), m_field(std::move(field)), m_expected(std::move(expected))
    {
    }

    // The key (or the kind of record) that was wrong, and what it should have
    // been; empty when the error came without them.
    const std::string &field() const { return m_field; }
    const std::string &expected() const { return m_expected; }

private:
    std::string m_field;
    std::string m_expected;
};

namespace json_read {

using Json = nlohmann::json;

const Json &object(const Json &json, const char *what);
std::string requiredString(const Json &object, const char *key);
std::optional<std::string> optionalString(const Json &object, const char *key);
// A required number turned into an integer by dropping the fraction.
std::int64_t requiredInteger(const Json &object, const char *key);
// null or absent give 0; any number reads as a double; anything else fails.
double number(const Json &object, const char *key);
std::optional<std::int64_t> optionalInteger(const Json &object, const char *key);
const Json &requiredArray(const Json &object, const char *key);
// An array, or nullptr when absent or null.
const Json *optionalArray(const Json &object, const char *key);
const Json &requiredObject(const Json &object, const char *key);
const Json *optionalObject(const Json &object, const char *key);

} // namespace json_read
} // namespace veltrix
