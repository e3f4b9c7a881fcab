#pragma once

#include "state/celldefinition.h"
#include "state/container.h"
#include "state/ref.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace state {

template <typename N> class NotifierElement;

// A state holder: its state is replaced by its own operations, and every replacement tells the
// watchers of its cell. A holder whose cell was rebuilt is retired: its replacements are then
// ignored. A holder used on its own (never in a cell) simply keeps its state.
template <typename S> class Notifier {
public:
    explicit Notifier(S initial)
        : m_state(std::move(initial)) {}
    virtual ~Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    const S& state() const { return m_state; }
    bool isCurrent() const { return !m_retired; }

protected:
    void replaceState(S next) {
        if (m_retired)
            return;
        m_state = std::move(next);
        if (m_onChange)
            m_onChange();
    }

private:
    template <typename N> friend class NotifierElement;

    S m_state;
    std::function<void()> m_onChange;
    bool m_retired = false;
};

template <typename N> class NotifierElement : public ElementBase {
public:
    using Compute = std::function<std::shared_ptr<N>(Ref&)>;

    NotifierElement(Container& container, QString name, Compute compute)
        : ElementBase(container, std::move(name))
        , m_compute(std::move(compute)) {}

    ~NotifierElement() override { retire(); }

    decltype(auto) read() {
        ensureFresh();
        return current();
    }
    decltype(auto) current() const {
        if (m_error)
            std::rethrow_exception(m_error);
        return m_notifier->state();
    }
    N& notifier() {
        ensureFresh();
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_notifier;
    }
    std::shared_ptr<N> notifierPointer() {
        ensureFresh();
        if (m_error)
            std::rethrow_exception(m_error);
        return m_notifier;
    }

protected:
    void compute(DirtyReason) override {
        Ref ref(*this, beginComputation());
        retire();
        try {
            m_notifier = m_compute(ref);
            m_error = nullptr;
            m_notifier->m_onChange = [this]() { notifyChanged(false); };
        } catch (...) {
            m_notifier.reset();
            m_error = std::current_exception();
        }
        notifyChanged(false);
    }

private:
    void retire() {
        if (m_notifier) {
            m_notifier->m_onChange = nullptr;
            m_notifier->m_retired = true;
        }
    }

    Compute m_compute;
    std::shared_ptr<N> m_notifier;
    std::exception_ptr m_error;
};

// A cell whose value is the state of a holder of type N (derived from Notifier<S>).
template <typename N> class NotifierProvider : public CellDefinition<NotifierElement<N>> {
public:
    using CellDefinition<NotifierElement<N>>::CellDefinition;
};

} // namespace state
