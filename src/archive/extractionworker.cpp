/*
 * Runs one archive extraction on a separate thread and reports its replies as signals on the
 * thread this object lives in. The entry point started by start() answers through the port, and
 * receive() forwards fractions until the first final reply settles the run. extract() wraps one
 * such run in a coroutine that returns on success and throws on failure.
 */
#include "archive/extractionworker.h"

#include "archive/extractionport.h"
#include "archive/zipextractor.h"
#include "base/deletelater.h"
#include "base/exception.h"

#include <QCoro/QCoroSignal>
#include <QThread>

using namespace Qt::StringLiterals;

ExtractionWorker::ExtractionWorker(ExtractionMessage message, EntryPoint entryPoint, QObject* parent)
    : QObject(parent)
    , m_message(std::move(message))
    , m_entryPoint(entryPoint ? std::move(entryPoint) : EntryPoint(&ZipExtraction::extractZipInBackground))
    , m_port(
          std::make_unique<ExtractionPort>(this, [this](const ExtractionReply& reply) { receive(reply); })) {}

// The thread holds a raw pointer to the port this object owns, so destruction asks it to stop and
// then blocks until it has ended.
ExtractionWorker::~ExtractionWorker() {
    if (m_thread) {
        m_port->cancel();
        m_thread->wait();
    }
}

void ExtractionWorker::start() {
    // One worker serves one run: m_thread stays set after the thread ends, so a second call does
    // nothing.
    if (m_thread)
        return;
    ExtractionPort* port = m_port.get();
    m_thread.reset(QThread::create([entryPoint = m_entryPoint, message = m_message, port]() {
        try {
            entryPoint(message, port);
        } catch (...) {
            // The entry point answers every failure itself; one that escapes it still ends the
            // wait, with what is known of it.
            const ErrorDescription error = describeError(std::current_exception());
            port->send(ExtractionFailure{lostWorkerMessage + u": "_s + error.text, error.stackTrace});
        }
    }));
    m_thread->setObjectName(u"ExtractionWorker"_s);
    // Queued behind every reply the thread sent before it ended.
    connect(m_thread.get(), &QThread::finished, this, &ExtractionWorker::threadEnded, Qt::QueuedConnection);
    m_thread->start();
}

void ExtractionWorker::receive(const ExtractionReply& reply) {
    if (m_settled)
        return;
    if (const double* fraction = std::get_if<double>(&reply)) {
        Q_EMIT progress(*fraction);
        return;
    }
    m_settled = true;
    if (const ExtractionFailure* failure = std::get_if<ExtractionFailure>(&reply)) {
        m_failure = *failure;
        Q_EMIT failed(failure->message, failure->stackTrace);
    } else {
        Q_EMIT finished();
    }
    // Emitted last, once m_failure is stored, because extract() reads the failure when this signal
    // resumes it.
    Q_EMIT settled();
}

// If the entry point sends 0.5 and returns, progress(0.5) comes first and this then settles the
// run as a failure.
void ExtractionWorker::threadEnded() {
    if (!m_settled)
        receive(ExtractionFailure{lostWorkerMessage, captureStackTrace()});
}

QCoro::Task<> ExtractionWorker::extract(QString zipPath, QString outPath,
                                        std::function<void(double)> onProgress, EntryPoint entryPoint,
                                        QString skippedTopLevelName,
                                        std::shared_ptr<const std::atomic<bool>> cancelled) {
    // The coroutine can resume while settled is still being emitted, so the worker's deletion has
    // to be deferred.
    const std::unique_ptr<ExtractionWorker, DeleteLater> worker(new ExtractionWorker(
        ExtractionMessage{zipPath, outPath, skippedTopLevelName, cancelled}, std::move(entryPoint)));
    if (onProgress)
        connect(worker.get(), &ExtractionWorker::progress, worker.get(), std::move(onProgress));
    worker->start();
    if (!worker->isSettled()) {
        auto settledSignal = qCoro(worker.get(), &ExtractionWorker::settled);
        co_await settledSignal;
    }
    if (const std::optional<ExtractionFailure>& failure = worker->failure())
        throw Exception(failure->message, failure->stackTrace);
}
