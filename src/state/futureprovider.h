#pragma once

#include "state/asyncvalue.h"
#include "state/celldefinition.h"
#include "state/container.h"
#include "state/ref.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace state {

// An asynchronous cell: loading, a value, or an error with its stack trace. A new computation
// keeps the previous value or error visible (a refresh after an invalidation, a reload after a
// watched cell changed); a result that arrives after a newer computation started is dropped.
template <typename T> class AsyncElement : public ElementBase {
public:
    using Reason = typename AsyncValue<T>::Reason;

    AsyncElement(Container& container, QString name)
        : ElementBase(container, std::move(name)) {}

    ~AsyncElement() override {
        // Whoever still awaits a result learns that there will be none.
        m_disposed = true;
        resumeWaiters();
    }

    const AsyncValue<T>& read() {
        ensureFresh();
        return m_state;
    }
    const AsyncValue<T>& current() const { return m_state; }

    // The result of the current computation, awaited if it is still running.
    QCoro::Task<T> future() {
        ensureFresh();
        std::weak_ptr<int> alive = aliveToken();
        while (m_state.isLoading()) {
            co_await WaitForResult{this};
            if (alive.expired() || m_disposed)
                throw Exception(QStringLiteral("The state container was disposed"));
        }
        if (m_state.hasError())
            m_state.error().rethrow();
        co_return m_state.value();
    }

protected:
    // Starts a computation; returns its generation.
    quint64 startLoading(DirtyReason reason) {
        const quint64 generation = beginComputation();
        Reason asyncReason = Reason::Initial;
        if (reason == DirtyReason::Invalidated)
            asyncReason = Reason::Refresh;
        else if (reason == DirtyReason::DependencyChanged)
            asyncReason = Reason::Reload;
        m_state = m_state.toLoading(asyncReason);
        notifyChanged(true);
        return generation;
    }

    // Delivers a result of computation `generation`; stale results are dropped.
    void deliver(quint64 generation, AsyncValue<T> result) {
        if (generation != this->generation())
            return;
        m_state = std::move(result);
        notifyChanged(false);
        resumeWaiters();
    }

private:
    struct WaitForResult {
        AsyncElement* element;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { element->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    void resumeWaiters() {
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_waiters);
        for (auto handle : waiters)
            handle.resume();
    }

    AsyncValue<T> m_state = AsyncValue<T>::loading();
    std::vector<std::coroutine_handle<>> m_waiters;
    bool m_disposed = false;
};

template <typename T> class FutureElement : public AsyncElement<T> {
public:
    using Compute = std::function<QCoro::Task<T>(Ref)>;
    using DirtyReason = typename ElementBase::DirtyReason;

    FutureElement(Container& container, QString name, Compute compute)
        : AsyncElement<T>(container, std::move(name))
        , m_compute(std::move(compute)) {}

protected:
    void compute(DirtyReason reason) override {
        const quint64 generation = this->startLoading(reason);
        std::optional<QCoro::Task<T>> task;
        try {
            task.emplace(m_compute(Ref(*this, generation)));
        } catch (...) {
            this->deliver(generation, AsyncValue<T>::error(AsyncError::from(std::current_exception())));
            return;
        }
        run(this, this->aliveToken(), generation, std::move(*task));
    }

private:
    // Awaits one computation and hands its result over; nobody awaits this task, so every
    // failure is caught here.
    static QCoro::Task<> run(FutureElement* self, std::weak_ptr<int> alive, quint64 generation,
                             QCoro::Task<T> task) {
        std::optional<AsyncValue<T>> result;
        try {
            T value = co_await task;
            result = AsyncValue<T>::data(std::move(value));
        } catch (...) {
            result = AsyncValue<T>::error(AsyncError::from(std::current_exception()));
        }
        if (!alive.expired())
            self->deliver(generation, std::move(*result));
    }

    Compute m_compute;
};

// A cell computed by a coroutine.
template <typename T> class FutureProvider : public CellDefinition<FutureElement<T>> {
public:
    using CellDefinition<FutureElement<T>>::CellDefinition;
};

// Where a stream cell's computation sends the values and errors of its source.
template <typename T> class StreamSink {
public:
    StreamSink(std::function<void(AsyncValue<T>)> deliver)
        : m_deliver(std::move(deliver)) {}
    void add(T value) const { m_deliver(AsyncValue<T>::data(std::move(value))); }
    void addError(std::exception_ptr error) const {
        m_deliver(AsyncValue<T>::error(AsyncError::from(error)));
    }

private:
    std::function<void(AsyncValue<T>)> m_deliver;
};

template <typename T> class StreamElement : public AsyncElement<T> {
public:
    using Compute = std::function<void(Ref, StreamSink<T>)>;
    using DirtyReason = typename ElementBase::DirtyReason;

    StreamElement(Container& container, QString name, Compute compute)
        : AsyncElement<T>(container, std::move(name))
        , m_compute(std::move(compute)) {}

protected:
    void compute(DirtyReason reason) override {
        const quint64 generation = this->startLoading(reason);
        std::weak_ptr<int> alive = this->aliveToken();
        StreamSink<T> sink([this, alive, generation](AsyncValue<T> value) {
            if (!alive.expired())
                this->deliver(generation, std::move(value));
        });
        try {
            m_compute(Ref(*this, generation), sink);
        } catch (...) {
            sink.addError(std::current_exception());
        }
    }

private:
    Compute m_compute;
};

// A cell fed by a source of values (a monitor, a broadcast); loading until the first value.
// The computation subscribes to the source and releases it in ref.onDispose.
template <typename T> class StreamProvider : public CellDefinition<StreamElement<T>> {
public:
    using CellDefinition<StreamElement<T>>::CellDefinition;
};

} // namespace state
