#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>

// How the launcher tells its first running instance from later starts: the first instance owns
// the channel and hears focus requests; a later start hands its request over and ends.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True when this process now owns the channel (no other instance of this user runs).
    virtual QCoro::Task<bool> isFirstInstance() = 0;
    // Delivers the map (for a start, {"args": [...]}) to the running instance; completes once that
    // instance confirmed receiving it. Throws Exception when no instance takes it.
    virtual QCoro::Task<> sendFocusRequest(QVariantMap metadata) = 0;

Q_SIGNALS:
    // In the first instance, once for each request delivered by a later start. Lists of strings
    // arrive as QStringList.
    void focusRequested(const QVariantMap& metadata);
};
