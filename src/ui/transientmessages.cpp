/*
 * Passes queued messages through one current slot, which next() alone changes, whether a first
 * arrival, a timeout or a dismissal calls it.
 */
#include "ui/transientmessages.h"

TransientMessages::TransientMessages(QObject* parent)
    : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TransientMessages::next);
}

void TransientMessages::show(const QString& text, Kind kind, int durationMs) {
    m_queue.enqueue(Message{text, kind, durationMs, QString()});
    if (!m_current)
        next();
}

void TransientMessages::showFailure(const QString& sentence, const QString& detail, Kind kind) {
    m_queue.enqueue(Message{sentence, kind, failureDurationMs, detail});
    if (!m_current)
        next();
}

void TransientMessages::dismiss() {
    // With an empty queue next() leaves the timer alone, so a timeout still running would emit
    // currentChanged once more.
    m_timer.stop();
    next();
}

void TransientMessages::next() {
    if (m_queue.isEmpty()) {
        m_current.reset();
    } else {
        m_current = m_queue.dequeue();
        m_timer.start(m_current->durationMs);
    }
    Q_EMIT currentChanged();
}
