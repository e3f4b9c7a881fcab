#pragma once

#include "state/element.h"

#include <QObject>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace state {

class Container;

// A replacement for a cell's own computation, given when a container is created.
struct Override {
    const void* provider;
    std::function<std::unique_ptr<ElementBase>(Container&)> makeElement;
};

// Keeps a listener registered; the listener is removed when the subscription goes away.
class Subscription {
public:
    Subscription() = default;
    Subscription(ElementBase& element, quint64 id);
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel();

private:
    ElementBase* m_element = nullptr;
    std::weak_ptr<int> m_alive;
    quint64 m_id = 0;
};

// Per-container storage of one cell family (one cell per key).
class FamilyStoreBase {
public:
    virtual ~FamilyStoreBase() = default;
};

// Owns every cell of the program. A cell computes its value at its first read and lives as long
// as the container. Handles (cells and family members) are looked up by identity.
class Container : public QObject {
    Q_OBJECT
public:
    explicit Container(std::vector<Override> overrides = {}, QObject* parent = nullptr);
    ~Container() override;

    // The current value (a cell's value, an AsyncValue for asynchronous cells, a holder's state).
    template <typename Handle> decltype(auto) read(const Handle& handle) {
        return handle.element(*this).read();
    }

    // The result of an asynchronous cell's current computation.
    template <typename Handle> auto future(const Handle& handle) { return handle.element(*this).future(); }

    // The holder behind a holder cell.
    template <typename Handle> auto& notifier(const Handle& handle) {
        return handle.element(*this).notifier();
    }

    // Replaces the value of a settable cell.
    template <typename Handle, typename Value> void set(const Handle& handle, Value&& value) {
        handle.element(*this).set(std::forward<Value>(value));
    }

    // Calls `callback` with each new value. The value current at registration is passed only
    // when `fireImmediately` is set.
    template <typename Handle, typename Callback>
    [[nodiscard]] Subscription listen(const Handle& handle, Callback callback, bool fireImmediately = false) {
        auto& element = handle.element(*this);
        element.ensureFresh();
        auto* typed = &element;
        const quint64 id = element.addListener([typed, callback]() { callback(typed->current()); });
        if (fireImmediately)
            callback(element.current());
        return Subscription(element, id);
    }

    // Makes the cell compute again; the previous value stays visible until the new one arrives.
    template <typename Handle> void invalidate(const Handle& handle) { handle.element(*this).invalidate(); }

    // Internal: the element for `key`, created with `make` unless an override replaces it.
    template <typename ElementT, typename Make> ElementT& elementFor(const void* key, Make make) {
        auto it = m_elements.find(key);
        if (it == m_elements.end()) {
            std::unique_ptr<ElementBase> created;
            if (const Override* replacement = overrideFor(key))
                created = replacement->makeElement(*this);
            else
                created = make();
            it = m_elements.emplace(key, std::move(created)).first;
        }
        return static_cast<ElementT&>(*it->second);
    }

    template <typename StoreT> StoreT& familyStore(const void* family) {
        auto it = m_families.find(family);
        if (it == m_families.end())
            it = m_families.emplace(family, std::make_unique<StoreT>()).first;
        return static_cast<StoreT&>(*it->second);
    }

    void scheduleFlush(ElementBase* element);
    // Brings every listened cell up to date now instead of at the next turn of the event loop.
    void flush();

private:
    const Override* overrideFor(const void* key) const;

    std::vector<Override> m_overrides;
    std::unordered_map<const void*, std::unique_ptr<ElementBase>> m_elements;
    std::unordered_map<const void*, std::unique_ptr<FamilyStoreBase>> m_families;
    std::vector<std::pair<ElementBase*, std::weak_ptr<int>>> m_pending;
    bool m_flushScheduled = false;
};

} // namespace state
