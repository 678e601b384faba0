/*
 * Checks the two sign-in fields, trimming only copies, and gives the first broken rule's sentence
 * or nothing.
 */
#include "features/auth/login_validators.h"

#include <QRegularExpression>

namespace veltrix {

std::optional<QString> validateEmail(const QString &text)
{
    static const QRegularExpression emailPattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString value = text.trimmed();
    if (value.isEmpty())
        return QStringLiteral("Email is required");
    if (!emailPattern.match(value).hasMatch())
        return QStringLiteral("Email must be a valid address, like ") + QLatin1String(kSampleEmail);
    return std::nullopt;
}

std::optional<QString> validatePassword(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Password is required");
    return std::nullopt;
}

} // namespace veltrix
