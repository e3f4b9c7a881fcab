#pragma once

#include "archive/extractionreply.h"

#include <QObject>

#include <atomic>
#include <functional>

// The sending end of an extraction worker's message channel. The worker thread sends its replies
// here; each one is handed to the receiver on the thread of the receiver's context object, in the
// order sent. Sending is safe from any thread while the context object exists. The port also
// carries the receiving side's request to stop early.
class ExtractionPort {
public:
    using Receiver = std::function<void(const ExtractionReply&)>;

    ExtractionPort(QObject* context, Receiver receiver);
    ExtractionPort(const ExtractionPort&) = delete;
    ExtractionPort& operator=(const ExtractionPort&) = delete;

    // Queues a reply for the receiver; returns at once.
    void send(ExtractionReply reply) const;

    // Asks the worker to stop; the worker checks between chunks of data.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    QObject* m_context;
    Receiver m_receiver;
    std::atomic<bool> m_cancelled{false};
};
