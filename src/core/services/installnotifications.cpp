/*
 * Sends the end of an installation to the tray first and to the desktop service second, and turns
 * a click on either message into the same show-game callback.
 */
#include "core/services/installnotifications.h"

#include "platform/desktopnotifications.h"

InstallNotifications::InstallNotifications(QObject* parent)
    : QObject(parent)
    , m_desktop(new DesktopNotifications(this)) {
    connect(m_desktop, &DesktopNotifications::activated, this, [this](const QString& gameId) {
        if (m_showGame)
            m_showGame(gameId);
    });
}

InstallNotifications::~InstallNotifications() = default;

void InstallNotifications::attachWindow(std::function<bool()> windowInFront,
                                        std::function<void(QString)> showGame) {
    m_windowInFront = std::move(windowInFront);
    m_showGame = std::move(showGame);
}

void InstallNotifications::attachTray(TrayMessage showMessage) {
    m_trayMessage = std::move(showMessage);
}

void InstallNotifications::trayMessageClicked() {
    if (m_showGame && !m_trayGameId.isEmpty())
        m_showGame(m_trayGameId);
}

bool InstallNotifications::installEnded(const QString& gameId, const QString& title, const QString& body) {
    // An unattached window counts as in front, so nothing is shown.
    if (!m_windowInFront || m_windowInFront())
        return false;
    if (m_trayMessage && m_trayMessage(title, body)) {
        // Kept only after the tray showed the message: trayMessageClicked carries no id, so a
        // click is taken to mean the latest game.
        m_trayGameId = gameId;
        return true;
    }
    return m_desktop->notify(gameId, title, body);
}
