#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class TrayHandle;
class WindowManager;

// The launcher's icon in the notification area: a left click hides or shows the window, a right
// click opens the menu with "Abrir Launcher" (show the window) and "Sair" (end the program at
// once, even while a download runs).
class TrayService {
public:
    TrayService(std::shared_ptr<TrayHandle> handle, WindowManager& windowManager);

    // Creates the icon, attaches the menu and installs the event handler; fails when the platform
    // service fails.
    QCoro::Task<> init();

    // The icon shipped beside the executable.
    static QString iconPath();

    static inline const QString openEntry = QStringLiteral("Abrir Launcher");
    static inline const QString quitEntry = QStringLiteral("Sair");

private:
    std::shared_ptr<TrayHandle> m_handle;
    WindowManager& m_windowManager;
};
