#include "platform/systemtrayhandle.h"

#include "base/exception.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

SystemTrayHandle::SystemTrayHandle(QObject* parent)
    : TrayHandle(parent) {}

SystemTrayHandle::~SystemTrayHandle() = default;

QCoro::Task<> SystemTrayHandle::setIcon(QString iconPath, QString title, QString tooltip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw Exception(u"o sistema não tem área de notificação"_s);
    if (!QFileInfo(iconPath).isFile())
        throw Exception(u"ícone não encontrado: %1"_s.arg(iconPath));
    const QIcon icon(iconPath);
    if (icon.isNull())
        throw Exception(u"ícone ilegível: %1"_s.arg(iconPath));
    Q_UNUSED(title);
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    m_icon->setToolTip(tooltip);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    Q_EMIT clicked();
                else if (reason == QSystemTrayIcon::Context)
                    Q_EMIT rightClicked();
            });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &TrayHandle::messageClicked);
    m_icon->show();
    co_return;
}

QCoro::Task<> SystemTrayHandle::setContextMenu(QList<MenuEntry> entries) {
    if (!m_icon)
        throw Exception(u"o ícone ainda não existe"_s);
    m_menu = std::make_unique<QMenu>();
    for (const MenuEntry& entry : entries) {
        QAction* action = m_menu->addAction(entry.label);
        connect(action, &QAction::triggered, this, [this, key = entry.key] { Q_EMIT menuEntryChosen(key); });
    }
#ifndef Q_OS_WIN
    // Attached so that notification areas which open the menu themselves show it too. Windows
    // opens an attached menu on the context click as well as reporting the click, on which the
    // launcher pops the menu up itself, so there it stays unattached and opens once.
    m_icon->setContextMenu(m_menu.get());
#endif
    co_return;
}

QCoro::Task<> SystemTrayHandle::popUpContextMenu() {
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
    co_return;
}

bool SystemTrayHandle::showMessage(const QString& title, const QString& body) {
    if (!m_icon || !m_icon->isVisible() || !QSystemTrayIcon::supportsMessages())
        return false;
    m_icon->showMessage(title, body, QSystemTrayIcon::Information, 8000);
    return true;
}
