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
    // A copy: QCoro moves from a non-const lvalue given to co_return, which
    // would empty the store on its first read.
    std::optional<std::string> token = m_token;
    co_return token;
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
