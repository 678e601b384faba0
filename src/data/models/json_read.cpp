/*
 * Looks up one key at a time in a parsed JSON object, checks its type and hands back a copy of the
 * value, or a pointer or reference into the caller's document. Required readers fail alike on a
 * missing key, null and a wrong type; optional ones turn missing and null into an empty result but
 * still fail on a wrong type. Pointers and references stay usable only while that document lives
 * unchanged.
 */
#include "data/models/json_read.h"

namespace veltrix::json_read {

namespace {

[[noreturn]] void fail(const char *key, const char *expected)
{
    throw JsonReadError(std::string("The service's answer has no valid \"") + key + "\" (" + expected + " expected).",
                        key, expected);
}

// A missing key gives nullptr, while a key holding JSON null gives a pointer to that null value,
// so callers test for both.
const Json *find(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

const Json &object(const Json &json, const char *what)
{
    if (!json.is_object())
        throw JsonReadError(std::string("The service's answer is not a valid ") + what + ".", what, "an object");
    return json;
}

std::string requiredString(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || !value->is_string())
        fail(key, "text");
    return value->get<std::string>();
}

std::optional<std::string> optionalString(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        fail(key, "text or null");
    return value->get<std::string>();
}

std::int64_t requiredInteger(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || !value->is_number())
        fail(key, "a number");
    // Integers skip the double below, which holds whole numbers exactly only up to 2^53.
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    const double d = value->get<double>();
    // Written as a negated range so that NaN fails too. Casting a double beyond the 64-bit range,
    // which ends near 9.22e18, would be undefined.
    if (!(d > -9.2e18 && d < 9.2e18))
        fail(key, "a number in range");
    return static_cast<std::int64_t>(d); // drops the fraction
}

std::optional<std::int64_t> optionalInteger(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    // Shares the required reader's rules, so 30.9 reads as 30 here too.
    return requiredInteger(object, key);
}

double number(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || value->is_null())
        return 0;
    if (!value->is_number())
        fail(key, "a number");
    return value->get<double>();
}

const Json &requiredArray(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || !value->is_array())
        fail(key, "a list");
    return *value;
}

const Json *optionalArray(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_array())
        fail(key, "a list or null");
    return value;
}

const Json &requiredObject(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || !value->is_object())
        fail(key, "an object");
    return *value;
}

const Json *optionalObject(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_object())
        fail(key, "an object or null");
    return value;
}

} // namespace veltrix::json_read
