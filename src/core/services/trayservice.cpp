/*
 * Puts the tray icon up and turns its signals into calls on the window manager. init() awaits the
 * icon, then the menu, and connects the signals last, so a failure in either step leaves no
 * handler behind. It is meant to run once per handle, since a second run would connect every
 * handler again.
 */
#include "core/services/trayservice.h"

#include "platform/trayhandle.h"
#include "platform/windowmanager.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

TrayService::TrayService(std::shared_ptr<TrayHandle> handle, WindowManager& windowManager)
    : m_handle(std::move(handle))
    , m_windowManager(windowManager) {}

QString TrayService::iconPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"assets/tray.ico"_s);
}

QCoro::Task<> TrayService::init() {
    const QString title = u"Pavlora Launcher"_s;
    QCoro::Task<> creating = m_handle->setIcon(iconPath(), title, title);
    co_await creating;
    QCoro::Task<> attaching =
        m_handle->setContextMenu({{u"show_window"_s, openEntry}, {u"exit_app"_s, quitEntry}});
    co_await attaching;

    WindowManager* windowManager = &m_windowManager;
    QObject::connect(m_handle.get(), &TrayHandle::clicked, windowManager, [windowManager] {
        // The inner lambda captures nothing and takes the manager as a parameter, because a
        // parameter is copied into the coroutine frame and stays valid after the first co_await,
        // while a capture would die with the lambda.
        [](WindowManager* manager) -> QCoro::Task<> {
            QCoro::Task<bool> asking = manager->isVisible();
            const bool visible = co_await asking;
            QCoro::Task<> changing = visible ? manager->hide() : manager->show();
            co_await changing;
        }(windowManager);
    });
    TrayHandle* handle = m_handle.get();
    QObject::connect(handle, &TrayHandle::rightClicked, handle, [handle] { handle->popUpContextMenu(); });
    QObject::connect(handle, &TrayHandle::menuEntryChosen, windowManager,
                     [windowManager](const QString& key) {
                         if (key == u"show_window"_s)
                             windowManager->show();
                         else if (key == u"exit_app"_s)
                             windowManager->destroy();
                     });
}
