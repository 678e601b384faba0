#pragma once

#include "core/token_store.h"

#include <QString>

namespace veltrix {

// The token in the operating system's credential store (Windows Credential
// Manager, the Secret Service on Linux, the macOS keychain) under the entry
// "access_token". There is no plain-text fallback: when the store is missing or
// locked every operation fails with a sentence saying so.
class KeychainTokenStore final : public TokenStore {
public:
    explicit KeychainTokenStore(QString service = QStringLiteral("Veltrix"));

    QCoro::Task<std::optional<std::string>> read() override;
    QCoro::Task<void> write(std::string token) override;
    QCoro::Task<void> clear() override;

    static constexpr const char *kKey = "access_token";

private:
    QString m_service;
};

} // namespace veltrix
