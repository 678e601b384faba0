/*
 * Keeps a copy of the token in memory in front of the persistent store. write() fills the copy
 * first and read() prefers it, so a failing store costs only the remembering. The first failed
 * read or write drops the store, and the copy alone answers from then on.
 */
#include "app/composition/session_token_store.h"

#include "core/api_exception.h"
#include "core/service_log.h"

#include <QDebug>
#include <QPointer>
#include <QString>

namespace veltrix {

SessionTokenStore::SessionTokenStore(std::unique_ptr<TokenStore> persistent, QObject *parent)
    : QObject(parent), m_persistent(std::move(persistent))
{
}

SessionTokenStore::~SessionTokenStore() = default;

// Call this only while an exception is being handled, since the log text is taken from it. If two
// overlapping calls both fail, the second finds the store gone and signals nothing.
void SessionTokenStore::forgetPersistent()
{
    if (!m_persistent)
        return;
    qCWarning(lcService).noquote() << "Sign-ins are kept for this run only:"
                                   << QString::fromStdString(ApiException::fromCurrent().message());
    m_persistent.reset();
    Q_EMIT rememberingUnavailable();
}

void SessionTokenStore::rememberForThisRunOnly()
{
    m_persistent.reset();
}

QCoro::Task<std::optional<std::string>> SessionTokenStore::read()
{
    if (m_runCopy || !m_persistent) {
        std::optional<std::string> copy = m_runCopy;
        co_return copy;
    }
    // This object may be deleted while the read is suspended; after the wait, members are touched
    // only if the pointer is still set.
    const QPointer<SessionTokenStore> self(this);
    std::optional<std::string> stored;
    bool failed = false;
    try {
        stored = co_await m_persistent->read();
    } catch (...) {
        failed = true;
        if (self)
            forgetPersistent();
    }
    if (!self || failed)
        co_return std::nullopt;
    co_return stored;
}

QCoro::Task<void> SessionTokenStore::write(std::string token)
{
    // Copied before the token is moved on, so read() can return it even while the store is still
    // writing.
    m_runCopy = token;
    if (!m_persistent)
        co_return;
    const QPointer<SessionTokenStore> self(this);
    try {
        co_await m_persistent->write(std::move(token));
    } catch (...) {
        if (self)
            forgetPersistent();
    }
}

QCoro::Task<void> SessionTokenStore::clear()
{
    // The copy goes first, so it is gone even when clearing the store throws.
    m_runCopy.reset();
    if (m_persistent)
        co_await m_persistent->clear();
}

} // namespace veltrix
