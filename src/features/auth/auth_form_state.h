#pragma once

#include <QMetaType>

#include <optional>
#include <string>

namespace veltrix {

enum class SubmitStatus { idle, submitting, success, failure };

// Where the sign-in form's submission stands.
struct AuthFormState {
    SubmitStatus status = SubmitStatus::idle;
    std::optional<std::string> error; // the last failure's sentence
    bool obscurePassword = true;

    bool operator==(const AuthFormState &) const = default;
};

} // namespace veltrix

Q_DECLARE_METATYPE(veltrix::AuthFormState)
