/*
 * Ties listeners to cells and brings listened cells up to date in batches. A marked cell with
 * listeners queues itself through scheduleFlush, which posts one flush to the event loop; flush
 * then computes queued cells until the queue stays empty. Subscriptions and queue entries carry
 * the cell's alive token, so neither touches a destroyed cell.
 */
#include "state/container.h"

#include <QMetaObject>

namespace state {

Subscription::Subscription(ElementBase& element, quint64 id)
    : m_element(&element)
    , m_alive(element.aliveToken())
    , m_id(id) {}

Subscription::~Subscription() {
    cancel();
}

Subscription::Subscription(Subscription&& other) noexcept
    : m_element(std::exchange(other.m_element, nullptr))
    , m_alive(std::move(other.m_alive))
    , m_id(std::exchange(other.m_id, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Drops the listener held so far; overwriting m_id first would leave it registered.
        cancel();
        m_element = std::exchange(other.m_element, nullptr);
        m_alive = std::move(other.m_alive);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void Subscription::cancel() {
    if (m_element && !m_alive.expired())
        m_element->removeListener(m_id);
    m_element = nullptr;
    m_alive.reset();
}

Container::Container(std::vector<Override> overrides, QObject* parent)
    : QObject(parent)
    , m_overrides(std::move(overrides)) {}

Container::~Container() {
    m_pending.clear();
    // Families first: their cells may watch plain cells.
    m_families.clear();
    m_elements.clear();
}

void Container::scheduleFlush(ElementBase* element) {
    m_pending.emplace_back(element, element->aliveToken());
    // Three cells marked in one turn make three entries but post one flush.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(this, &Container::flush, Qt::QueuedConnection);
}

void Container::flush() {
    m_flushScheduled = false;
    while (!m_pending.empty()) {
        // Computing may queue more cells, so the batch is moved out before the walk and the outer
        // loop picks up the additions.
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& [element, alive] : pending) {
            if (!alive.expired() && element->hasListeners())
                element->ensureFresh();
        }
    }
}

const Override* Container::overrideFor(const void* key) const {
    for (const Override& candidate : m_overrides) {
        if (candidate.provider == key)
            return &candidate;
    }
    return nullptr;
}

} // namespace state
