#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace state {

class Container;

// How a cell watches another: its value (any change), or only the start of each new
// asynchronous computation (a cell that awaits another's future result).
enum class WatchKind { Value, Future };

// One live cell inside a container: its place in the dependency graph, its listeners and the
// bookkeeping that decides when it must compute again. Typed cells derive from it.
class ElementBase {
public:
    ElementBase(Container& container, QString name);
    virtual ~ElementBase();
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    const QString& name() const { return m_name; }
    Container& container() const { return m_container; }

    // Computes the value if it was never computed, was invalidated, or a watched cell changed.
    void ensureFresh();
    // Marks the cell for computing again; the previous value stays readable (a refresh).
    void invalidate();

    // Listener bookkeeping. Returns an id for removeListener.
    quint64 addListener(std::function<void()> callback);
    void removeListener(quint64 id);
    bool hasListeners() const { return !m_listeners.empty(); }

    // Called by Ref while this cell computes.
    void watch(ElementBase& dependency, WatchKind kind);
    void addDisposer(std::function<void()> disposer);
    quint64 generation() const { return m_generation; }
    const std::shared_ptr<int>& aliveToken() const { return m_alive; }

protected:
    enum class DirtyReason { None, Initial, Invalidated, DependencyChanged };

    // Runs the computation. Implementations call beginComputation() first.
    virtual void compute(DirtyReason reason) = 0;
    // Drops the old watches and disposers, starts a new generation; returns it.
    quint64 beginComputation();
    // Tells watchers and listeners that the value changed.
    // `newComputation` is true when an asynchronous cell started computing again.
    void notifyChanged(bool newComputation);

private:
    struct Edge {
        ElementBase* element;
        WatchKind kind;
    };
    struct Listener {
        quint64 id;
        std::function<void()> callback;
    };

    void markDirty(DirtyReason reason);
    void markMaybeDirty();
    void removeDependencies();
    void runDisposers();
    void schedule();

    Container& m_container;
    QString m_name;
    std::vector<Edge> m_dependencies; // cells this one watches
    std::vector<Edge> m_dependents;   // cells that watch this one
    std::vector<Listener> m_listeners;
    std::vector<std::function<void()>> m_disposers;
    quint64 m_nextListenerId = 1;
    quint64 m_generation = 0;
    DirtyReason m_dirty = DirtyReason::Initial;
    bool m_maybeDirty = false;
    bool m_computing = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace state
