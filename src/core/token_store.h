#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

namespace veltrix {

// Where the service's access token lives between runs. The token is a secret:
// implementations never log it, show it or write it anywhere but their store.
// A store that cannot be used fails with an ApiException carrying a sentence.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    // The stored token, or null when none is stored.
    virtual QCoro::Task<std::optional<std::string>> read() = 0;
    // Stores the token, replacing any earlier one.
    virtual QCoro::Task<void> write(std::string token) = 0;
    // Deletes the stored token; nothing stored is not a failure.
    virtual QCoro::Task<void> clear() = 0;
};

// A store in memory only, for tests and tools. It can be told to fail like a
// credential store that is not available.
class MemoryTokenStore final : public TokenStore {
public:
    explicit MemoryTokenStore(std::optional<std::string> token = std::nullopt) : m_token(std::move(token)) { }

    QCoro::Task<std::optional<std::string>> read() override;
    QCoro::Task<void> write(std::string token) override;
    QCoro::Task<void> clear() override;

    void setFailing(bool failing) { m_failing = failing; }
    const std::optional<std::string> &current() const { return m_token; }

private:
    void failIfBroken() const;

    std::optional<std::string> m_token;
    bool m_failing = false;
};

} // namespace veltrix
