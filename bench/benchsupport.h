#pragma once

// What every benchmark needs: plain output lines, ending on a failure, and running the program's
// tasks to their end in a nested event loop.

#include "base/exception.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <optional>

inline void print(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Ends the benchmark with a line naming the program and what failed.
[[noreturn]] inline void fail(const QString& what) {
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    std::fputs(qPrintable(program + QStringLiteral(": ") + what + QLatin1Char('\n')), stderr);
    std::exit(1);
}

// Runs a task to its end in a nested event loop; its failure ends the benchmark.
template <typename T> T await(QCoro::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    QEventLoop loop;
    auto driver = [](QCoro::Task<T>& awaited, std::optional<T>& out, std::exception_ptr& failure,
                     QEventLoop& done) -> QCoro::Task<> {
        try {
            out.emplace(co_await awaited);
        } catch (...) {
            failure = std::current_exception();
        }
        done.quit();
    }(task, result, error, loop);
    if (!result && !error)
        loop.exec();
    if (error)
        fail(errorText(error));
    return std::move(*result);
}

inline void awaitVoid(QCoro::Task<> task) {
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    }(std::move(task));
    await(std::move(wrapped));
}
