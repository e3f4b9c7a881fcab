#pragma once

#include "core/catalogue/game.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/gamestatus.h"
#include "core/installation/installnotifications.h"
#include "core/providers/gamedownloadnotifier.h"
#include "state/family.h"
#include "state/futureprovider.h"
#include "state/notifier.h"
#include "state/provider.h"

#include <memory>

// The installation state cells: the service, the running tasks, each game's status and whether
// the launcher waits to shut down.

// The one GameInstallationService of the container, with the playtime tracker.
extern const state::Provider<std::shared_ptr<GameInstallationService>> gameInstallationServiceProvider;
// The task state of every game by id; `.notifier` starts downloads.
extern const state::NotifierProvider<GameDownloadNotifier> gameDownloadProvider;
// A game's installation status, one cell per catalogue record instance.
using GameStatusFamily =
    state::Family<state::FutureProvider<GameStatus>, Game, GameInstanceHash, GameInstanceEqual>;
extern const GameStatusFamily gameStatusProvider;
// Refreshes the status of the game with this id in every cell, whichever catalogue record it was
// made for: the screens may hold a newer record than the task that changed the game's folder.
void invalidateGameStatus(state::Container& container, const QString& gameId);
// The same for every game, after the games folder moved.
void invalidateAllGameStatuses(state::Container& container);
// Set once the window was asked to close while a task runs; never set back.
extern const state::StateProvider<bool> isShuttingDownProvider;
// The messages shown when an installation ends while the window is not in front; the shell
// attaches the window to it.
extern const state::Provider<std::shared_ptr<InstallNotifications>> installNotificationsProvider;
