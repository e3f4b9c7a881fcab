#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// The desktop's notification service (org.freedesktop.Notifications on the session bus): shows a
// short message whose default action is a click on it, and tells which message was clicked.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifications(QObject* parent = nullptr);

    // Asks the service to show the message; `key` comes back with activated() when it is clicked.
    // False when there is no session bus to ask.
    bool notify(const QString& key, const QString& title, const QString& body);

    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

Q_SIGNALS:
    void activated(const QString& key);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);

private:
    bool m_listening = false;
    QHash<uint, QString> m_keys;
};
