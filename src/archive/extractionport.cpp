#include "archive/extractionport.h"

#include <QMetaObject>

ExtractionPort::ExtractionPort(QObject* context, Receiver receiver)
    : m_context(context)
    , m_receiver(std::move(receiver)) {}

void ExtractionPort::send(ExtractionReply reply) const {
    // A queued call runs on the context's thread; calls posted from one thread arrive in order.
    QMetaObject::invokeMethod(
        m_context, [this, reply = std::move(reply)]() { m_receiver(reply); }, Qt::QueuedConnection);
}
