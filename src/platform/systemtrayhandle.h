#pragma once

#include "platform/trayhandle.h"

#include <memory>

class QMenu;
class QSystemTrayIcon;

// The notification area through Qt's system tray icon (Qt Widgets for the menu).
class SystemTrayHandle : public TrayHandle {
    Q_OBJECT

public:
    explicit SystemTrayHandle(QObject* parent = nullptr);
    ~SystemTrayHandle() override;

    QCoro::Task<> setIcon(QString iconPath, QString title, QString tooltip) override;
    QCoro::Task<> setContextMenu(QList<MenuEntry> entries) override;
    QCoro::Task<> popUpContextMenu() override;
    bool showMessage(const QString& title, const QString& body) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};
