/*
 * Runs a callable on the thread pool and hands its value or its failure back to the awaiting
 * coroutine. `Result` cannot be void, as it is held in an optional.
 */
#pragma once

#include "base/exception.h"

#include <QCoro/QCoroFuture>
#include <QString>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <utility>

// Runs blocking work on a worker; its Exception arrives here as one.
template <typename Result, typename Work> QCoro::Task<Result> onWorker(Work work) {
    // An empty optional marks failure, with the message beside it; the original stack trace is not
    // carried over.
    QFuture<std::pair<std::optional<Result>, QString>> running =
        QtConcurrent::run([work]() -> std::pair<std::optional<Result>, QString> {
            try {
                return {work(), {}};
            } catch (const Exception& error) {
                return {std::nullopt, error.message()};
            } catch (const std::exception& error) {
                return {std::nullopt, QString::fromUtf8(error.what())};
            }
        });
    std::pair<std::optional<Result>, QString> outcome = co_await running;
    if (!outcome.first)
        throw Exception(outcome.second);
    co_return std::move(*outcome.first);
}
