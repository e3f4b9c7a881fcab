/*
 * Wires the installation cells together: the status cells watch the service cell, the download
 * notifier reads it for its tasks, and the invalidate functions have the statuses determined anew
 * after a change on disk.
 */
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"

#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/settingsproviders.h"

using namespace Qt::StringLiterals;

namespace {

// Takes the game by value because the coroutine suspends, while the cell's function has only a
// reference to it. Watching the service means that a replaced service has the status computed
// again.
QCoro::Task<GameStatus> computeStatus(state::Ref ref, Game game) {
    const std::shared_ptr<GameInstallationService> service = ref.watch(gameInstallationServiceProvider);
    QCoro::Task<GameStatus> checking = service->getInstallationStatus(game);
    const GameStatus status = co_await checking;
    co_return status;
}

} // namespace

const state::Provider<std::shared_ptr<GameInstallationService>> gameInstallationServiceProvider{
    u"gameInstallationServiceProvider"_s, [](state::Ref& ref) {
        // A replaced tracker leads to a new service. A task already under way holds its own shared
        // pointer and finishes with the old one.
        const std::shared_ptr<PlaytimeTracker> tracker = ref.watch(playtimeTrackerProvider);
        return std::make_shared<GameInstallationService>(analyticsFrom(ref), configuredInstallationPath(ref),
                                                         tracker);
    }};

const state::NotifierProvider<GameDownloadNotifier> gameDownloadProvider{
    u"gameDownloadProvider"_s, [](state::Ref& ref) { return std::make_shared<GameDownloadNotifier>(ref); }};

const GameStatusFamily gameStatusProvider{
    u"gameStatusProvider"_s, [](state::Ref ref, const Game& game) { return computeStatus(ref, game); }};

const state::StateProvider<bool> isShuttingDownProvider{u"isShuttingDownProvider"_s,
                                                        [](state::Ref&) { return false; }};

// Matches on the id, since cells are keyed by record instance and several may exist for one game.
void invalidateGameStatus(state::Container& container, const QString& gameId) {
    gameStatusProvider.invalidateWhere(container,
                                       [&gameId](const Game& game) { return game.id() == gameId; });
}

void invalidateAllGameStatuses(state::Container& container) {
    gameStatusProvider.invalidateWhere(container, [](const Game&) { return true; });
}

const state::Provider<std::shared_ptr<InstallNotifications>> installNotificationsProvider{
    u"installNotificationsProvider"_s, [](state::Ref&) { return std::make_shared<InstallNotifications>(); }};
