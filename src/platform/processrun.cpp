/*
 * Starts a process and follows it through its signals, suspending the coroutine while it waits.
 * The start is settled first, then the end, with the time limit counted only from the moment the
 * start is settled. The caller keeps the process alive until the task completes.
 */
#include "platform/processrun.h"

#include "base/nextsignal.h"

#include <QCoro/QCoroSignal>
#include <QScopeGuard>

QCoro::Task<ProcessRun::Outcome> ProcessRun::toEnd(QProcess& process,
                                                   std::optional<std::chrono::milliseconds> timeLimit) {
    // The first error is the one that tells whether the start failed; later ones do not replace it.
    std::optional<QProcess::ProcessError> firstError;
    const QMetaObject::Connection watching = QObject::connect(&process, &QProcess::errorOccurred, &process,
                                                              [&firstError](QProcess::ProcessError error) {
                                                                  if (!firstError)
                                                                      firstError = error;
                                                              });
    // The handler writes to a local of this coroutine, so it must be disconnected on every way
    // out, an exception included.
    const auto unwatch = qScopeGuard([&watching] { QObject::disconnect(watching); });
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);

    // The state is tested before each wait, since the start may already be settled when start()
    // returns.
    while (process.state() == QProcess::Starting) {
        NextSignal stateChange(&process, &QProcess::stateChanged);
        co_await stateChange;
    }
    if (firstError == QProcess::FailedToStart)
        co_return Outcome::failedToStart;
    // A short program may have ended by now; its finished signal has passed, and waiting for it
    // would never complete.
    if (process.state() == QProcess::NotRunning)
        co_return Outcome::ended;
    if (!timeLimit) {
        auto finishing = qCoro(&process, &QProcess::finished);
        co_await finishing;
        co_return Outcome::ended;
    }
    auto finishing = qCoro(&process, &QProcess::finished, *timeLimit);
    const auto finished = co_await finishing;
    if (finished)
        co_return Outcome::ended;
    process.kill();
    // Blocks for at most a second so that the killed process can be collected before the caller
    // goes on.
    process.waitForFinished(1000);
    co_return Outcome::overTime;
}
