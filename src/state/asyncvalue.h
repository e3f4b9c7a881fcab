#pragma once

#include "base/exception.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace state {

// A failure held by an asynchronous cell: the exception, its text form and its stack trace.
struct AsyncError {
    std::exception_ptr exception;
    QString text;
    QString stackTrace;

    static AsyncError from(std::exception_ptr error) {
        ErrorDescription description = describeError(error);
        return {std::move(error), std::move(description.text), std::move(description.stackTrace)};
    }
    [[noreturn]] void rethrow() const { std::rethrow_exception(exception); }
};

// The condition of an asynchronous cell: loading, a value, or an error.
// While a new computation runs, the previous value or error stays readable; `isRefreshing`
// tells that the cell was invalidated, `isReloading` that a cell it watches changed.
template <typename T> class AsyncValue {
public:
    enum class Reason { Initial, Refresh, Reload };

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue result;
        result.m_loading = false;
        result.m_value = std::move(value);
        return result;
    }
    static AsyncValue error(AsyncError error) {
        AsyncValue result;
        result.m_loading = false;
        result.m_error = std::move(error);
        return result;
    }

    // Loading again, keeping what this one holds.
    AsyncValue toLoading(Reason reason) const {
        AsyncValue result = *this;
        result.m_loading = true;
        result.m_reason = reason;
        return result;
    }

    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error.has_value(); }
    bool isRefreshing() const {
        return m_loading && m_reason == Reason::Refresh && (hasValue() || hasError());
    }
    bool isReloading() const { return m_loading && m_reason == Reason::Reload && (hasValue() || hasError()); }

    // The current or previous value; only when hasValue().
    const T& value() const { return *m_value; }
    const AsyncError& error() const { return *m_error; }

private:
    AsyncValue() = default;

    bool m_loading = true;
    Reason m_reason = Reason::Initial;
    std::optional<T> m_value;
    std::optional<AsyncError> m_error;
};

} // namespace state
