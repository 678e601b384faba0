#pragma once

// The sign-in form's field rules. Each gives nothing when the value is
// acceptable, else the sentence shown under the field.

#include <QString>

#include <optional>

namespace veltrix {

// A sample address for the message; example.com is reserved for documentation.
inline constexpr const char *kSampleEmail = "name@example.com";

// Required; once trimmed, one "@" with a dot after it and no blanks.
std::optional<QString> validateEmail(const QString &text);

// Required: something other than blanks. The password itself is never trimmed.
std::optional<QString> validatePassword(const QString &text);

} // namespace veltrix
