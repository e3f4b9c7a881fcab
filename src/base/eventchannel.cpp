/*
 * Delivers text through a Qt signal until a closed flag blocks new listeners and sends.
 */
#include "base/eventchannel.h"

QMetaObject::Connection EventChannel::listen(const QObject* context,
                                             std::function<void(const QString&)> handler) {
    if (m_closed)
        return {};
    return connect(this, &EventChannel::sent, context, std::move(handler));
}

void EventChannel::send(const QString& value) {
    if (!m_closed)
        Q_EMIT sent(value);
}

void EventChannel::close() {
    m_closed = true;
    // Null receiver and method match every connection to the signal.
    disconnect(this, &EventChannel::sent, nullptr, nullptr);
}
