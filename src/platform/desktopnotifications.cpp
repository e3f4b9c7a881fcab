#include "platform/desktopnotifications.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>

#ifdef PAVLORA_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

#include <utility>

using namespace Qt::StringLiterals;

DesktopNotifications::DesktopNotifications(QObject* parent)
    : QObject(parent) {}

#ifndef PAVLORA_HAVE_DBUS
// Without a session bus (Windows) there is no such service: the tray's balloons tell instead.
bool DesktopNotifications::notify(const QString&, const QString&, const QString&) {
    return false;
}
#else
bool DesktopNotifications::notify(const QString& key, const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!m_listening)
        m_listening = bus.connect(serviceName, objectPath, serviceName, u"ActionInvoked"_s, this,
                                  SLOT(onActionInvoked(uint, QString)));
    if (m_bodyMarkup) {
        send({key, title, body});
        return true;
    }
    m_waiting.append({key, title, body});
    if (m_askedCapabilities)
        return true;
    m_askedCapabilities = true;
    // A service without "body-markup" shows the body as it is; one with it reads markup there.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, u"GetCapabilities"_s);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QStringList> reply = *finished;
        // Without an answer the body is escaped: only a service without markup shows an entity.
        m_bodyMarkup = !reply.isValid() || reply.value().contains(u"body-markup"_s);
        finished->deleteLater();
        const QList<Message> waiting = std::exchange(m_waiting, {});
        for (const Message& message : waiting)
            send(message);
    });
    return true;
}

void DesktopNotifications::send(const Message& message) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, u"Notify"_s);
    // Application name, no notification to replace, no icon, the texts, a default action (a click
    // on the message), no hints, the service's own time-out.
    const QString body = *m_bodyMarkup ? message.body.toHtmlEscaped() : message.body;
    call << QCoreApplication::applicationName() << uint(0) << QString() << message.title << body
         << QStringList{u"default"_s, message.title} << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QPointer<DesktopNotifications> self = this;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [self, key = message.key](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (self && reply.isValid())
                    self->m_keys.insert(reply.value(), key);
                finished->deleteLater();
            });
}
#endif

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
    const auto found = m_keys.constFind(id);
    // The service's signal can also concern other programs' messages; their ids are not found here
    // and are ignored.
    if (found == m_keys.constEnd() || action != u"default")
        return;
    Q_EMIT activated(*found);
}
