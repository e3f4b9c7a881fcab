#pragma once

#include "features/home/selectedgameviewstate.h"

#include "core/catalogue/game.h"
#include "core/installation/gamestatus.h"
#include "state/asyncvalue.h"
#include "state/container.h"
#include "ui/appscope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

// The detail header's behaviour for the selected game: whether a task of the game runs (the header then
// shows the progress display instead of its actions), whether the browser button and the
// open-folder and uninstall buttons are shown, and the three actions behind those buttons with
// their events and messages. Messages are shown only while the header exists.
class GameHeaderState : public SelectedGameViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString gameId READ gameId NOTIFY gameChanged)
    Q_PROPERTY(QString title READ title NOTIFY gameChanged)
    Q_PROPERTY(bool webPlayable READ webPlayable NOTIFY gameChanged)
    Q_PROPERTY(bool taskRunning READ taskRunning NOTIFY taskRunningChanged)
    Q_PROPERTY(bool showFolderActions READ showFolderActions NOTIFY showFolderActionsChanged)
    // True from an uninstall's start until the game's folder is gone (or the removal failed).
    Q_PROPERTY(bool uninstalling READ uninstalling NOTIFY uninstallingChanged)

public:
    explicit GameHeaderState(QObject* parent = nullptr);
    ~GameHeaderState() override;

    QString gameId() const { return m_game ? m_game->id() : QString(); }
    QString title() const { return m_game ? m_game->title() : QString(); }
    bool webPlayable() const { return m_game && m_game->isWebPlayable(); }
    bool taskRunning() const { return m_taskRunning; }
    bool showFolderActions() const { return m_showFolderActions; }
    bool uninstalling() const { return m_uninstalling; }

    // The open-folder and uninstall buttons: a game that is not a Store title and whose status is
    // known as installed or needs update.
    static bool folderActionsShown(const Game& game, const state::AsyncValue<GameStatus>& status);

    // Reports "game_folder_opened" and opens the folder; a failure shows "Error opening folder:
    // {error}".
    Q_INVOKABLE void openFolder();
    // The uninstall dialog was answered with yes: reports "game_uninstalled", removes the game,
    // has its status determined again and shows the outcome.
    Q_INVOKABLE void uninstall();
    // The browser button: reports "web_play_button_clicked", records a play and opens the web
    // version; a web address is required.
    Q_INVOKABLE void playInBrowser();
    // The menu's "Verify files": checks the installed game's files and repairs the damaged ones, as
    // the game's task with its progress display and cancel.
    Q_INVOKABLE void verifyFiles();

    QCoro::Task<> openGameFolder(Game game);
    QCoro::Task<> uninstallGame(Game game);
    QCoro::Task<> openWebVersion(Game game);
    QCoro::Task<> verifyGameFiles(Game game);

Q_SIGNALS:
    void gameChanged();
    void taskRunningChanged();
    void showFolderActionsChanged();
    void uninstallingChanged();

private:
    void start() override;
    void gameShown(const std::optional<Game>& previous) override;
    void watchGame();
    void setTaskRunning(bool running);
    void setShowFolderActions(bool shown);
    QString languageCode() const;

    bool m_started = false;
    bool m_taskRunning = false;
    bool m_showFolderActions = false;
    bool m_uninstalling = false;
    void setUninstalling(bool uninstalling);
    state::Subscription m_downloads;
    state::Subscription m_status;
};
