#pragma once

#include "core/token_store.h"

#include <QObject>

#include <memory>

namespace veltrix {

// The token store the program signs in with: the platform's credential store
// when it works, and for this run only a copy in memory when it does not (no
// Secret Service on a Linux desktop, a locked keychain). The user can then still
// sign in; the session is simply not remembered. Nothing is ever written
// anywhere else: there is no plain-text fallback.
class SessionTokenStore final : public QObject, public TokenStore {
    Q_OBJECT
public:
    // `persistent` may be null: the credential store was found unusable at start.
    explicit SessionTokenStore(std::unique_ptr<TokenStore> persistent, QObject *parent = nullptr);
    ~SessionTokenStore() override;

    QCoro::Task<std::optional<std::string>> read() override;
    QCoro::Task<void> write(std::string token) override;
    // Forgets this run's copy; a credential store that cannot drop the stored
    // token still fails, so a sign-out never pretends to have removed it.
    QCoro::Task<void> clear() override;

    // False once the credential store has failed: sign-ins last for this run only.
    bool remembers() const { return m_persistent != nullptr; }
    // Sign-ins last for this run only, by the program's choice (its data folder
    // cannot be written, so the rest of the session would not be kept either).
    // The credential store is left as it is; nothing is signalled.
    void rememberForThisRunOnly();

Q_SIGNALS:
    // Sent once, when the credential store is first found unusable.
    void rememberingUnavailable();

private:
    void forgetPersistent();

    std::unique_ptr<TokenStore> m_persistent;
    std::optional<std::string> m_runCopy;
};

} // namespace veltrix
