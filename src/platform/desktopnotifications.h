#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The desktop's notification service (org.freedesktop.Notifications on the session bus): shows a
// short message whose default action is a click on it, and tells which message was clicked.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifications(QObject* parent = nullptr);

    // Asks the service to show the message; `key` comes back with activated() when it is clicked.
    // False when there is no session bus to ask. Both texts are plain text: the body is escaped
    // for a service that reads markup in it.
    bool notify(const QString& key, const QString& title, const QString& body);

    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

Q_SIGNALS:
    void activated(const QString& key);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);

private:
    struct Message {
        QString key;
        QString title;
        QString body;
    };
    void send(const Message& message);

    bool m_listening = false;
    // Whether the service reads markup in a body, once it said so; messages wait for the answer.
    std::optional<bool> m_bodyMarkup;
    bool m_askedCapabilities = false;
    QList<Message> m_waiting;
    QHash<uint, QString> m_keys;
};
