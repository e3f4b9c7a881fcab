#include "app/focusrequestqueue.h"

#include "platform/instancechannel.h"

FocusRequestQueue::FocusRequestQueue(InstanceChannel& channel, QObject* parent)
    : QObject(parent) {
    connect(&channel, &InstanceChannel::focusRequested, this, &FocusRequestQueue::receive);
}

void FocusRequestQueue::deliverTo(Handler handler) {
    m_handler = std::move(handler);
    // A request the handler itself causes to arrive lands behind the kept ones.
    while (!m_pending.isEmpty() && m_handler)
        m_handler(m_pending.takeFirst());
}

void FocusRequestQueue::receive(const QVariantMap& metadata) {
    if (m_handler && m_pending.isEmpty())
        m_handler(metadata);
    else
        m_pending.append(metadata);
}
