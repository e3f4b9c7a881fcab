#include "platform/keychainsecurestore.h"

#include <chrono>

#include "base/exception.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Jobs are owned by the coroutine that runs them, not deleted by QtKeychain behind its back.
struct DeleteJobLater {
    void operator()(QKeychain::Job* job) const {
        if (job)
            job->deleteLater();
    }
};

template <typename JobT> using JobPtr = std::unique_ptr<JobT, DeleteJobLater>;

template <typename JobT> JobPtr<JobT> makeJob(const QString& serviceName, const QString& key) {
    JobPtr<JobT> job(new JobT(serviceName));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// How long the system's password store may take. A session bus without a password service (a
// bare virtual X server, say) leaves the request unanswered until D-Bus gives up, which would
// hold up whoever waits for it, start-up included.
constexpr std::chrono::seconds jobTimeout{10};

// Starts the job and waits for its end. QtKeychain starts a job from the event loop, so the
// wait is in place before the job can finish.
QCoro::Task<> runJob(QKeychain::Job* job) {
    auto finished = qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(jobTimeout));
    job->start();
    const auto outcome = co_await finished;
    if (!outcome)
        throw Exception(
            u"O cofre de senhas do sistema não respondeu em %1 s"_s.arg(QString::number(jobTimeout.count())));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName)
    : m_serviceName(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    QCoro::Task<> running = runJob(job.get());
    co_await running;
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw Exception(job->errorString());
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, key);
    job->setTextData(value);
    QCoro::Task<> running = runJob(job.get());
    co_await running;
    if (job->error() != QKeychain::NoError)
        throw Exception(job->errorString());
}
