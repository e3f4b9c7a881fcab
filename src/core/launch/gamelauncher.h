#pragma once

#include "core/catalogue/game.h"
#include "core/installation/installationoperations.h"

#include <QCoro/QCoroTask>

#include <memory>

class GameFolders;
class PlaytimeTracker;
class StorePackages;

// Starts an installed game when the player presses play: a Store title through the shell, any
// other through the playtime tracker, which runs its process and counts the session.
class GameLauncher {
public:
    // `operations`, `folders` and `storePackages` must outlive the object; `playtimeTracker` starts
    // games when they are launched. Starts nothing yet.
    GameLauncher(const InstallationOperations& operations, GameFolders& folders, StorePackages& storePackages,
                 std::shared_ptr<PlaytimeTracker> playtimeTracker, AnalyticsSource analytics);

    // Starts the game: a Store title through the shell, any other through the playtime tracker
    // (which completes about two seconds after the start). Fails with "Game executable not found
    // at: {path}" before anything is sent, or with "Could not launch the game." after reporting
    // the failure.
    QCoro::Task<> launchGame(Game game);
    // Hands the Store title's app to explorer.exe; its exit code is only a hand-off code.
    QCoro::Task<> launchStoreApp(Game game);

    const std::shared_ptr<PlaytimeTracker>& playtimeTracker() const { return m_playtimeTracker; }

private:
    const InstallationOperations& m_operations;
    GameFolders& m_folders;
    StorePackages& m_storePackages;
    std::shared_ptr<PlaytimeTracker> m_playtimeTracker;
    AnalyticsSource m_analytics;
};
