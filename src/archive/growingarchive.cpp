/*
 * Keeps one mutex-guarded snapshot of a download's progress and wakes waiting readers when it
 * changes. grew() and end() update the snapshot under the lock and notify after releasing it;
 * waitBeyond() sleeps until the snapshot satisfies its caller and hands it out by value. Once
 * `ended` is set, further reports are ignored, so the final state stays fixed.
 */
#include "archive/growingarchive.h"

#include <chrono>

void GrowingArchive::grew(const QString& path, qint64 size, qint64 total, bool fresh) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_state.ended)
            return;
        // The stored path starts empty, so the first report of a named file already moves the
        // generation from 0 to 1.
        if (path != m_state.path || fresh) {
            m_state.path = path;
            ++m_state.generation;
        }
        m_state.size = size;
        m_state.total = total;
    }
    m_changed.notify_all();
}

void GrowingArchive::end(bool complete, const QString& finalPath) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_state.ended)
            return;
        m_state.ended = true;
        m_state.complete = complete;
        if (complete && !finalPath.isEmpty())
            m_state.path = finalPath;
    }
    m_changed.notify_all();
}

GrowingArchive::State GrowingArchive::waitBeyond(qint64 position, quint64 generation,
                                                 const std::function<bool()>& stop) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_state.ended || m_state.generation != generation || m_state.size > position)
            return m_state;
        if (stop && stop())
            return m_state;
        // A cancel is a flag of the caller's, not a notification: it is looked at now and then.
        m_changed.wait_for(lock, std::chrono::milliseconds(100));
    }
}

GrowingArchive::State GrowingArchive::state() const {
    const std::lock_guard lock(m_mutex);
    return m_state;
}
