#pragma once

#include "core/analytics/analyticssource.h"
#include "core/catalogue/game.h"
#include "platform/commandresult.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PlaytimeTracker;

// Starts an installed game when the player presses play: a Store title through the shell, any
// other through the playtime tracker, which runs its process and counts the session.
class GameLauncher {
public:
    // What starting a game asks of the installation, which owns the games' folders and asks the
    // Store about its packages: handed in as values, so that launching depends on nothing of it.
    struct Sources {
        // The game's folder inside the games folder.
        std::function<QCoro::Task<QString>(Game game)> gameFolder;
        std::function<QCoro::Task<bool>(QString path)> fileExists;
        // The family name of an installed Store package, or none when it is not installed.
        std::function<QCoro::Task<std::optional<QString>>(QString package)> storePackageFamily;
        // The Store app's Application User Model ID.
        std::function<QCoro::Task<QString>(QString family, QString package)> storeAppId;
        std::function<QCoro::Task<QList<CommandResult>>(QString commandLine,
                                                        std::optional<QString> workingDirectory)>
            runCommandLine;
    };

    // `playtimeTracker` starts games when they are launched. Starts nothing yet.
    GameLauncher(Sources sources, std::shared_ptr<PlaytimeTracker> playtimeTracker,
                 AnalyticsSource analytics);

    // Starts the game: a Store title through the shell, any other through the playtime tracker
    // (which completes about two seconds after the start). Fails with "Game executable not found
    // at: {path}" before anything is sent, or with "Could not launch the game." after reporting
    // the failure.
    QCoro::Task<> launchGame(Game game);
    // Hands the Store title's app to explorer.exe; its exit code is only a hand-off code.
    QCoro::Task<> launchStoreApp(Game game);

    const std::shared_ptr<PlaytimeTracker>& playtimeTracker() const { return m_playtimeTracker; }

private:
    Sources m_sources;
    std::shared_ptr<PlaytimeTracker> m_playtimeTracker;
    AnalyticsSource m_analytics;
};
