#include "core/token_store.h"

#include "core/api_exception.h"

namespace veltrix {

void MemoryTokenStore::failIfBroken() const
{
    if (m_failing)
        throw ApiException("The secure credential store of this computer cannot be used.");
}

QCoro::Task<std::optional<std::string>> MemoryTokenStore::read()
{
    failIfBroken();
    // A copy on purpose: QCoro 0.8 moves from an lvalue given to co_return.
    std::optional<std::string> copy = m_token;
    co_return copy;
}

QCoro::Task<void> MemoryTokenStore::write(std::string token)
{
    failIfBroken();
    m_token = std::move(token);
    co_return;
}

QCoro::Task<void> MemoryTokenStore::clear()
{
    failIfBroken();
    m_token.reset();
    co_return;
}

} // namespace veltrix
