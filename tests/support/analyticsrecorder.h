#pragma once

#include "scriptedhttpserver.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class AnalyticsService;

// A real analytics service sending to a local server that records every event, for tests that
// check what the launcher reported. Events get strictly increasing time stamps, so their sending
// order shows whatever order the requests arrive in.
class AnalyticsRecorder {
public:
    struct Event {
        QString name;
        QString timestamp;
        QByteArray body;
        // A property's text ("<absent>" when missing; non-text values as compact JSON).
        QString property(const char* key) const;
    };

    // Starts the server, points PAVLORA_ANALYTICS_URL at it and initialises the service (wait with
    // AWAIT_TASK(recorder.init())).
    AnalyticsRecorder();
    ~AnalyticsRecorder();

    bool listening() const { return m_listening; }
    std::shared_ptr<AnalyticsService> service() const { return m_service; }
    // The events received so far, in the order they were sent.
    QList<Event> events() const;
    // Waits for at least `count` events and any late ones, and names them in order.
    QStringList eventNames(int count) const;

private:
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::shared_ptr<AnalyticsService> m_service;
    bool m_listening = false;
};
