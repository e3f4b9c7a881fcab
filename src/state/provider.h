#pragma once

#include "state/celldefinition.h"
#include "state/container.h"
#include "state/ref.h"
#include "state/valueequality.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace state {

// A synchronous cell: computed from other cells; a failure is kept and rethrown to readers.
template <typename T> class ValueElement : public ElementBase {
public:
    using Compute = std::function<T(Ref&)>;

    ValueElement(Container& container, QString name, Compute compute)
        : ElementBase(container, std::move(name))
        , m_compute(std::move(compute)) {}

    const T& read() {
        ensureFresh();
        return current();
    }
    const T& current() const {
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_value;
    }

    // Settable cells replace their value directly; watchers are always told.
    void set(T value) {
        ensureFresh();
        m_value = std::move(value);
        m_error = nullptr;
        notifyChanged(false);
    }

protected:
    void compute(DirtyReason) override {
        Ref ref(*this, beginComputation());
        try {
            T next = m_compute(ref);
            const bool same = m_value && !m_error && ValueEquality<T>::same(*m_value, next);
            m_value = std::move(next);
            m_error = nullptr;
            if (same)
                return;
        } catch (...) {
            m_error = std::current_exception();
            m_value.reset();
        }
        notifyChanged(false);
    }

private:
    Compute m_compute;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

// A cell computed synchronously from other cells. Declare cells as inline constants;
// a cell is identified by its address.
template <typename T> class Provider : public CellDefinition<ValueElement<T>> {
public:
    using CellDefinition<ValueElement<T>>::CellDefinition;

    Override overrideWithValue(T value) const {
        return this->overrideWith([value](Ref&) { return value; });
    }
};

// A cell whose value is set from outside (a search text, a selection); its computation gives
// the initial value. Every set tells the watchers.
template <typename T> class StateProvider : public Provider<T> {
public:
    using Provider<T>::Provider;
};

} // namespace state
