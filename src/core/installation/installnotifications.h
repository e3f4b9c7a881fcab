#pragma once

#include <QObject>
#include <QString>

#include <functional>

class DesktopNotifications;

// Tells the player that an installation ended (succeeded or failed) when the launcher's window is
// not in front of them: through the tray icon where there is one that shows messages, otherwise
// through the desktop's notification service; a click on the message brings the window back on
// that game. The window's side is attached by the shell once it exists; until
// then nothing is shown.
class InstallNotifications : public QObject {
    Q_OBJECT

public:
    explicit InstallNotifications(QObject* parent = nullptr);
    ~InstallNotifications() override;

    // Whether the window is visible and active; the game to show when a message is clicked.
    void attachWindow(std::function<bool()> windowInFront, std::function<void(QString gameId)> showGame);
    // The tray icon's messages: shows one and yields whether it could.
    using TrayMessage = std::function<bool(const QString& title, const QString& body)>;
    void attachTray(TrayMessage showMessage);
    // The tray's last message was clicked.
    void trayMessageClicked();

    // Shows the message about the game's installation if the window is not in front. Yields
    // whether a message was sent. Both texts are shown as plain text, cut to a few lines.
    bool installEnded(const QString& gameId, const QString& title, const QString& body);

    // A catalogue title as a message names it: at most maxTitleLength characters (the last an
    // ellipsis when it was cut), without control characters or marks that reorder the text.
    static QString titleForMessage(const QString& title);
    static constexpr qsizetype maxTitleLength = 80;
    static constexpr qsizetype maxTextLength = 300;

private:
    DesktopNotifications* m_desktop;
    std::function<bool()> m_windowInFront;
    std::function<void(QString)> m_showGame;
    TrayMessage m_trayMessage;
    QString m_trayGameId;
};
