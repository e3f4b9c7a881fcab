#include "platform/keychainsecurestore.h"

#include <chrono>

#include "base/exception.h"

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcSecureStore, "pavlora.securestore", QtWarningMsg)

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

// A job that gave up waiting stays alive until QtKeychain itself finishes it: its request to the
// system's password store is still pending, and a late answer reaches the job it was sent for.
void keepUntilFinished(QKeychain::Job* job) {
    QObject::connect(job, &QKeychain::Job::finished, job, [job] {
        qCDebug(lcSecureStore) << "The password store answered after the deadline:" << job->error()
                               << job->errorString();
        job->deleteLater();
    });
}

// Starts the job and waits for its end, at most `deadline`. QtKeychain starts a job from the event
// loop, so the wait is in place before the job can finish.
template <typename JobT> QCoro::Task<> runJob(JobPtr<JobT>& job, std::chrono::milliseconds deadline) {
    auto finished = qCoro(job.get(), &QKeychain::Job::finished, deadline);
    job->start();
    const auto outcome = co_await finished;
    if (!outcome) {
        keepUntilFinished(job.release());
        throw Exception(u"O cofre de senhas do sistema não respondeu em %1 s"_s.arg(
            QString::number(std::chrono::duration<double>(deadline).count())));
    }
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName, std::chrono::milliseconds deadline)
    : m_serviceName(std::move(serviceName))
    , m_deadline(deadline) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    QCoro::Task<> running = runJob(job, m_deadline);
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
    QCoro::Task<> running = runJob(job, m_deadline);
    co_await running;
    if (job->error() != QKeychain::NoError)
        throw Exception(job->errorString());
}
