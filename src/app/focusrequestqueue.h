#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>

class InstanceChannel;

// Keeps the focus requests that later starts hand over while the first instance is still starting
// (the channel accepts and confirms them from the moment it listens), and gives them, in order, to
// the handler once there is one; later requests go to the handler at once.
class FocusRequestQueue : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const QVariantMap&)>;

    explicit FocusRequestQueue(InstanceChannel& channel, QObject* parent = nullptr);

    // Hands every kept request to `handler`, then every later one. Called once.
    void deliverTo(Handler handler);

    // Requests kept so far and not yet delivered.
    qsizetype pending() const { return m_pending.size(); }

private:
    void receive(const QVariantMap& metadata);

    QList<QVariantMap> m_pending;
    Handler m_handler;
};
