/*
 * Keeps the graph of watching cells and decides when each computes again. Marks travel from a
 * changed cell to its dependents without computing; the work waits for ensureFresh, which
 * refreshes dependencies first and calls compute only if the cell is really dirty. A computation
 * drops its old edges in beginComputation, records new ones through watch, and reports its result
 * through notifyChanged.
 */
#include "state/element.h"

#include "base/exception.h"
#include "state/container.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace state {

ElementBase::ElementBase(Container& container, QString name)
    : m_container(container)
    , m_name(std::move(name)) {}

ElementBase::~ElementBase() {
    // Expires the token first, so a Ref or Subscription used by a disposer sees this cell as gone.
    m_alive.reset();
    runDisposers();
}

void ElementBase::ensureFresh() {
    if (m_computing)
        return;
    if (m_maybeDirty) {
        m_maybeDirty = false;
        // A watched cell may have changed: bring it up to date first; if its value really
        // changed, it marks this cell dirty.
        const std::vector<Edge> dependencies = m_dependencies;
        // If A changes, B watches A and C watches B, C is only maybe dirty. When B computes an
        // equal value and does not notify, C stays clean and keeps its value.
        for (const Edge& edge : dependencies)
            edge.element->ensureFresh();
    }
    if (m_dirty == DirtyReason::None)
        return;
    const DirtyReason reason = m_dirty;
    // Cleared before compute, so a mark made during the computation survives for the next pass.
    m_dirty = DirtyReason::None;
    m_computing = true;
    try {
        compute(reason);
    } catch (...) {
        // Left set, the flag would make every later ensureFresh return early.
        m_computing = false;
        throw;
    }
    m_computing = false;
}

void ElementBase::invalidate() {
    markDirty(DirtyReason::Invalidated);
}

quint64 ElementBase::addListener(std::function<void()> callback) {
    const quint64 id = m_nextListenerId++;
    m_listeners.push_back({id, std::move(callback)});
    return id;
}

void ElementBase::removeListener(quint64 id) {
    std::erase_if(m_listeners, [id](const Listener& listener) { return listener.id == id; });
}

void ElementBase::watch(ElementBase& dependency, WatchKind kind) {
    if (&dependency == this)
        throw Exception(u"Cell %1 cannot watch itself"_s.arg(m_name));
    for (const Edge& edge : m_dependencies) {
        if (edge.element == &dependency && edge.kind == kind)
            return;
    }
    m_dependencies.push_back({&dependency, kind});
    dependency.m_dependents.push_back({this, kind});
}

void ElementBase::addDisposer(std::function<void()> disposer) {
    m_disposers.push_back(std::move(disposer));
}

quint64 ElementBase::beginComputation() {
    removeDependencies();
    runDisposers();
    // Refs and late results compare their number with this one, so those of an older computation
    // no longer count.
    return ++m_generation;
}

void ElementBase::notifyChanged(bool newComputation) {
    const std::vector<Edge> dependents = m_dependents;
    for (const Edge& edge : dependents) {
        // A Future watcher skips plain deliveries and is marked only when a new computation
        // starts.
        if (edge.kind == WatchKind::Value || newComputation)
            edge.element->markDirty(DirtyReason::DependencyChanged);
    }
    // Listeners may add or remove listeners while being told.
    const std::vector<Listener> listeners = m_listeners;
    for (const Listener& listener : listeners) {
        const bool stillListening = std::any_of(m_listeners.begin(), m_listeners.end(),
                                                [&](const Listener& l) { return l.id == listener.id; });
        if (stillListening)
            listener.callback();
    }
}

void ElementBase::markDirty(DirtyReason reason) {
    // A cell whose watched cell changed reloads, even if it was also invalidated.
    if (m_dirty == DirtyReason::None)
        m_dirty = reason;
    else if (m_dirty == DirtyReason::Invalidated && reason == DirtyReason::DependencyChanged)
        m_dirty = reason;
    schedule();
    for (const Edge& edge : m_dependents)
        edge.element->markMaybeDirty();
}

void ElementBase::markMaybeDirty() {
    // The mark was passed on when first set; stopping here also ends the walk in a cycle.
    if (m_maybeDirty)
        return;
    m_maybeDirty = true;
    schedule();
    for (const Edge& edge : m_dependents)
        edge.element->markMaybeDirty();
}

void ElementBase::schedule() {
    // Without listeners the cell just stays marked until something reads it.
    if (!m_listeners.empty())
        m_container.scheduleFlush(this);
}

void ElementBase::removeDependencies() {
    for (const Edge& edge : m_dependencies) {
        auto& back = edge.element->m_dependents;
        std::erase_if(back, [this](const Edge& e) { return e.element == this; });
    }
    m_dependencies.clear();
}

void ElementBase::runDisposers() {
    std::vector<std::function<void()>> disposers;
    // Swapped out so a disposer that adds another does not alter the list being walked.
    disposers.swap(m_disposers);
    for (auto& disposer : disposers)
        disposer();
}

} // namespace state
