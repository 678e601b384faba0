#include "core/run_detached.h"

#include <exception>

namespace veltrix {

namespace {

QCoro::Task<> logFailure(QCoro::Task<> operation, const QLoggingCategory *category, const char *what)
{
    try {
        co_await std::move(operation);
    } catch (const std::exception &error) {
        // Both failure types carry a sentence for the user, never a secret.
        qCWarning(*category).noquote() << what << "failed:" << QString::fromUtf8(error.what());
    } catch (...) {
        qCWarning(*category).noquote() << what << "failed with an unknown error";
    }
}

} // namespace

void runDetached(QCoro::Task<> operation, const QLoggingCategory &category, const char *what)
{
    // The wrapper's own task is dropped: the coroutine runs on by itself.
    logFailure(std::move(operation), &category, what);
}

} // namespace veltrix
