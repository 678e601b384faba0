#include "core/keychain_token_store.h"

#include "core/api_exception.h"
#include "core/service_log.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDebug>
#include <QTimer>

#include <memory>

namespace veltrix {

namespace {

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
template <typename T>
using JobPtr = std::unique_ptr<T, DeleteLater>;

template <typename T>
JobPtr<T> makeJob(const QString &service)
{
    JobPtr<T> job(new T(service));
    job->setAutoDelete(false); // owned here: it must outlive the delivery of `finished`
    job->setInsecureFallback(false); // never a plain-text file
    job->setKey(QString::fromLatin1(KeychainTokenStore::kKey));
    return job;
}

// Starts the job from the event loop, after the caller is already waiting for
// `finished`: some back-ends finish synchronously inside start().
QCoro::Task<void> run(QKeychain::Job *job)
{
    QTimer::singleShot(0, job, &QKeychain::Job::start);
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const QKeychain::Job &job, const char *doing)
{
    // The store's own text names the back-end's problem, never the secret.
    qCWarning(lcService).noquote() << "Credential store failed while" << doing << "the sign-in:" << job.errorString();
    throw ApiException("The secure credential store of this computer cannot be used (" + job.errorString().toStdString()
                       + "). Veltrix keeps your sign-in only there; make sure it is available, then try again.");
}

} // namespace

KeychainTokenStore::KeychainTokenStore(QString service) : m_service(std::move(service)) { }

QCoro::Task<std::optional<std::string>> KeychainTokenStore::read()
{
    const auto job = makeJob<QKeychain::ReadPasswordJob>(m_service);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail(*job, "reading");
    co_return job->textData().toStdString();
}

QCoro::Task<void> KeychainTokenStore::write(std::string token)
{
    const auto job = makeJob<QKeychain::WritePasswordJob>(m_service);
    job->setTextData(QString::fromStdString(token));
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail(*job, "storing");
}

QCoro::Task<void> KeychainTokenStore::clear()
{
    const auto job = makeJob<QKeychain::DeletePasswordJob>(m_service);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail(*job, "removing");
}

} // namespace veltrix
