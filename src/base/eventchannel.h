#pragma once

#include <QObject>
#include <QString>

#include <functional>

// A broadcast channel of text events: every listener receives the events sent after it started
// listening, in order, on the event loop of the sender; nothing is replayed. A closed channel
// drops what is sent and lets its listeners go.
class EventChannel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // `handler` runs for each event until the returned connection is disconnected, `context` is
    // destroyed or the channel closes.
    QMetaObject::Connection listen(const QObject* context, std::function<void(const QString&)> handler);
    void send(const QString& value);
    void close();

Q_SIGNALS:
    void sent(const QString& value);

private:
    bool m_closed = false;
};
