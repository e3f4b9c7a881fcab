#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// The platform's notification-area service for one icon: the icon with its tooltip, a context
// menu of labelled entries, and the icon's events.
class TrayHandle : public QObject {
    Q_OBJECT

public:
    struct MenuEntry {
        QString key;
        QString label;
    };

    using QObject::QObject;

    // Shows the icon; fails when the system has no notification area or the image cannot be read.
    virtual QCoro::Task<> setIcon(QString iconPath, QString title, QString tooltip) = 0;
    virtual QCoro::Task<> setContextMenu(QList<MenuEntry> entries) = 0;
    // Opens the context menu at the icon.
    virtual QCoro::Task<> popUpContextMenu() = 0;
    // Shows a short message at the icon; false where the icon cannot show messages.
    virtual bool showMessage(const QString& title, const QString& body) {
        Q_UNUSED(title);
        Q_UNUSED(body);
        return false;
    }

Q_SIGNALS:
    void clicked();
    void rightClicked();
    void menuEntryChosen(const QString& key);
    void messageClicked();
};
