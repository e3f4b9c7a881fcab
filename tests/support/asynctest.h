#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a task to completion in a nested event loop, with a time limit; a failure of the task is
// rethrown to the test, and running out of time fails with a clear message (QCoro's waitFor would
// hang for ever on a throwing task).
namespace AsyncTest {

namespace detail {
// What a finished task leaves behind: its value, or nothing for a task without one.
template <typename T> struct Outcome { std::optional<T> value; };
template <> struct Outcome<void> {};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T>& task, Outcome<T>& outcome, std::exception_ptr& error, bool& done,
                    QEventLoop& loop) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome.value.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

class TimedOut : public std::runtime_error {
public:
    TimedOut()
        : std::runtime_error("task did not finish in time") {}
};

template <typename T> T run(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QEventLoop loop;
    detail::Outcome<T> outcome;
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::drive(task, outcome, error, done, loop);
    if (!done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw TimedOut();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Spins the event loop until `condition` holds or the limit passes; returns the condition.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace AsyncTest

// Runs a task in a test body and fails the test (instead of crashing) when it throws or hangs.
#define AWAIT_TASK(expr) AsyncTest::run(expr)
