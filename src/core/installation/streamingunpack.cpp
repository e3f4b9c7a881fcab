/*
 * Runs the extractor on its own thread against an archive that is still growing. The download
 * feeds the shared source through the stored callback and closes it with downloadEnded(), while
 * progress and the final outcome return as queued calls on the application's thread. Failures
 * travel as text inside the outcome and are thrown again by result(). Source and flags are held by
 * shared pointers, so callbacks that outlive the object stay valid.
 */
#include "core/installation/streamingunpack.h"

#include "base/exception.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QThread>

StreamingUnpack::StreamingUnpack(QString staging, QString skippedTopLevelName,
                                 std::shared_ptr<const std::atomic<bool>> cancelled,
                                 std::function<void(double)> onProgress) {
    auto promise = std::make_shared<QPromise<Outcome>>();
    m_future = promise->future();
    promise->start();
    // The lambda captures copies of the shared pointers and not `this`, because its queued calls
    // may run after the object is gone.
    m_thread.reset(QThread::create([promise, source = m_source, abandoned = m_abandoned, alive = m_alive,
                                    staging, skippedTopLevelName, cancelled, onProgress] {
        Outcome outcome;
        try {
            StreamingZipExtractor extractor(*source, staging);
            extractor.setSkippedTopLevelName(skippedTopLevelName);
            extractor.setCancelCheck(
                [abandoned, cancelled] { return abandoned->load() || (cancelled && cancelled->load()); });
            if (onProgress) {
                extractor.setProgressCallback([alive, onProgress](double fraction) {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [alive, onProgress, fraction] {
                            // Tested on delivery rather than when queued, since the object can be
                            // destroyed in between.
                            if (alive->load())
                                onProgress(fraction);
                        },
                        Qt::QueuedConnection);
                });
            }
            outcome.result = extractor.run();
        } catch (const Exception& error) {
            outcome.failure = error.message();
            outcome.stackTrace = error.stackTrace();
        } catch (const std::exception& error) {
            outcome.failure = QString::fromLocal8Bit(error.what());
            outcome.stackTrace = captureStackTrace();
        }
        // Through the event loop, after every progress report queued before it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [promise, outcome = std::move(outcome)] {
                promise->addResult(outcome);
                promise->finish();
            },
            Qt::QueuedConnection);
    }));
    m_thread->start();
}

// Both flags are set before the source is ended, so the cancel check already answers true by then.
// The wait comes last because a QThread must not be destroyed while it runs.
StreamingUnpack::~StreamingUnpack() {
    m_alive->store(false);
    m_abandoned->store(true);
    m_source->end(false);
    m_thread->wait();
}

ArchiveDownloader::StoredCallback StreamingUnpack::storedCallback() const {
    return [source = m_source](const QString& file, qint64 size, qint64 total, bool fresh) {
        source->grew(file, size, total, fresh);
    };
}

void StreamingUnpack::downloadEnded(bool complete, const QString& archivePath) {
    // Set before the source ends, so that an incomplete download is already marked as abandoned
    // when the extractor learns of the end.
    if (!complete)
        m_abandoned->store(true);
    m_source->end(complete, archivePath);
}

QCoro::Task<StreamingZipExtractor::Result> StreamingUnpack::result() {
    // This copy shares the future's state, so the wait does not depend on the member.
    QFuture<Outcome> waiting = m_future;
    Outcome outcome = co_await waiting;
    if (!outcome.failure.isEmpty())
        throw Exception(outcome.failure, outcome.stackTrace);
    co_return std::move(outcome.result);
}
