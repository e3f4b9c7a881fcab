#include "core/providers/installationproviders.h"

#include "core/providers/settingsproviders.h"
#include "core/services/playtimetrackerprovider.h"

namespace {

QCoro::Task<GameStatus> computeStatus(state::Ref ref, Game game) {
    const std::shared_ptr<GameInstallationService> service = ref.watch(gameInstallationServiceProvider);
    QCoro::Task<GameStatus> checking = service->getInstallationStatus(game);
    const GameStatus status = co_await checking;
    co_return status;
}

} // namespace

const state::Provider<std::shared_ptr<GameInstallationService>> gameInstallationServiceProvider{
    QStringLiteral("gameInstallationServiceProvider"), [](state::Ref& ref) {
        const std::shared_ptr<PlaytimeTracker> tracker = ref.watch(playtimeTrackerProvider);
        return std::make_shared<GameInstallationService>(ref, configuredInstallationPath(ref), tracker);
    }};

const state::NotifierProvider<GameDownloadNotifier> gameDownloadProvider{
    QStringLiteral("gameDownloadProvider"),
    [](state::Ref& ref) { return std::make_shared<GameDownloadNotifier>(ref); }};

const GameStatusFamily gameStatusProvider{
    QStringLiteral("gameStatusProvider"),
    [](state::Ref ref, const Game& game) { return computeStatus(ref, game); }};

const state::StateProvider<bool> isShuttingDownProvider{QStringLiteral("isShuttingDownProvider"),
                                                        [](state::Ref&) { return false; }};

void invalidateGameStatus(state::Container& container, const QString& gameId) {
    gameStatusProvider.invalidateWhere(container,
                                       [&gameId](const Game& game) { return game.id() == gameId; });
}

void invalidateAllGameStatuses(state::Container& container) {
    gameStatusProvider.invalidateWhere(container, [](const Game&) { return true; });
}

const state::Provider<std::shared_ptr<InstallNotifications>> installNotificationsProvider{
    QStringLiteral("installNotificationsProvider"),
    [](state::Ref&) { return std::make_shared<InstallNotifications>(); }};
