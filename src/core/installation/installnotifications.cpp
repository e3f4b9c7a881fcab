#include "core/installation/installnotifications.h"

#include "platform/desktopnotifications.h"

#include <algorithm>

namespace {

// Whether a character may stand in a message: no control characters, and none of the embedding,
// override and isolate marks that would reorder the rest of the message (or the desktop's text
// around it).
bool shown(QChar c) {
    const char16_t u = c.unicode();
    if (c.category() == QChar::Other_Control)
        return false;
    return !((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F ||
             u == 0x061C);
}

QString plain(const QString& text, qsizetype limit) {
    QString result;
    result.reserve(std::min(text.size(), limit));
    for (const QChar c : text) {
        if (result.size() == limit) {
            result.back() = QChar(0x2026);
            break;
        }
        if (shown(c))
            result.append(c);
    }
    // A cut must not leave half of a surrogate pair behind the ellipsis.
    if (result.size() >= 2 && result.back() == QChar(0x2026) &&
        result.at(result.size() - 2).isHighSurrogate())
        result.remove(result.size() - 2, 1);
    return result;
}

} // namespace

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

QString InstallNotifications::titleForMessage(const QString& title) {
    return plain(title, maxTitleLength);
}

bool InstallNotifications::installEnded(const QString& gameId, const QString& heading, const QString& text) {
    if (!m_windowInFront || m_windowInFront())
        return false;
    const QString title = plain(heading, maxTitleLength);
    const QString body = plain(text, maxTextLength);
    if (m_trayMessage && m_trayMessage(title, body)) {
        m_trayGameId = gameId;
        return true;
    }
    return m_desktop->notify(gameId, title, body);
}
