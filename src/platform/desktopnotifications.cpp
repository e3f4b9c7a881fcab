/*
 * Shows desktop messages over the session bus and turns a click on one back into the caller's key.
 * notify subscribes to clicks, then sends the message without waiting; the service's reply brings
 * the id under which m_keys stores the key. onActionInvoked looks that id up and emits activated.
 */
#include "platform/desktopnotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

DesktopNotifications::DesktopNotifications(QObject* parent)
    : QObject(parent) {}

// True means the request was sent, not that the message was shown; false means there is no session
// bus.
bool DesktopNotifications::notify(const QString& key, const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Subscribes once, before the first message goes out, so that its click is not missed. A
    // failed attempt is repeated at the next call.
    if (!m_listening)
        m_listening = bus.connect(serviceName, objectPath, serviceName, u"ActionInvoked"_s, this,
                                  SLOT(onActionInvoked(uint, QString)));
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, u"Notify"_s);
    // Application name, no notification to replace, no icon, the texts, a default action (a click
    // on the message), no hints, the service's own time-out.
    call << QCoreApplication::applicationName() << uint(0) << QString() << title << body
         << QStringList{u"default"_s, title} << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QPointer<DesktopNotifications> self = this;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [self, key](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                // An error reply carries no id, so nothing is stored.
                if (self && reply.isValid())
                    self->m_keys.insert(reply.value(), key);
                finished->deleteLater();
            });
    return true;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
    const auto found = m_keys.constFind(id);
    // The service's signal can also concern other programs' messages; their ids are not found here
    // and are ignored.
    if (found == m_keys.constEnd() || action != u"default")
        return;
    Q_EMIT activated(*found);
}
