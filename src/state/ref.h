#pragma once

#include "base/exception.h"
#include "state/container.h"
#include "state/element.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace state {

// What a cell's computation uses to reach other cells. Watching registers a dependency, so the
// cell computes again when the watched value changes; reading does not. A Ref kept across
// `co_await` stays usable: once its computation is superseded, watches no longer register.
class Ref {
public:
    Ref(ElementBase& element, quint64 generation)
        : m_element(&element)
        , m_alive(element.aliveToken())
        , m_generation(generation) {}

    // True while this computation is the cell's latest and the container still exists.
    bool isCurrent() const { return !m_alive.expired() && m_element->generation() == m_generation; }

    // A computation that resumes after its container is gone (a server's late answer once the
    // window has closed) is refused here rather than reaching into freed cells.
    Container& container() const {
        if (m_alive.expired())
            throw Exception(QStringLiteral("the state container is gone"));
        return m_element->container();
    }

    template <typename Handle> decltype(auto) watch(const Handle& handle) {
        auto& element = handle.element(container());
        // Bring the watched cell up to date before registering, so its first computation does
        // not count as a change.
        element.ensureFresh();
        if (isCurrent())
            m_element->watch(element, WatchKind::Value);
        return element.read();
    }

    template <typename Handle> decltype(auto) read(const Handle& handle) {
        return handle.element(container()).read();
    }

    // Awaits the result of an asynchronous cell; this cell computes again when that cell
    // starts a new computation (not when it merely completes).
    template <typename Handle> auto watchFuture(const Handle& handle) {
        auto& element = handle.element(container());
        element.ensureFresh();
        if (isCurrent())
            m_element->watch(element, WatchKind::Future);
        return element.future();
    }

    template <typename Handle> auto& notifier(const Handle& handle) {
        return handle.element(container()).notifier();
    }

    template <typename Handle> void invalidate(const Handle& handle) {
        handle.element(container()).invalidate();
    }

    // Listens to another cell for as long as this computation is current.
    template <typename Handle, typename Callback>
    void listen(const Handle& handle, Callback callback, bool fireImmediately = false) {
        auto subscription =
            std::make_shared<Subscription>(container().listen(handle, std::move(callback), fireImmediately));
        onDispose([subscription]() { subscription->cancel(); });
    }

    // Runs when the cell computes again or the container goes away.
    void onDispose(std::function<void()> disposer) {
        if (isCurrent())
            m_element->addDisposer(std::move(disposer));
    }

private:
    ElementBase* m_element;
    std::weak_ptr<int> m_alive;
    quint64 m_generation;
};

} // namespace state
