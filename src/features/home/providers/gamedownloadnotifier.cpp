#include "features/home/providers/gamedownloadnotifier.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/providers/serviceproviders.h"
#include "core/services/analyticsservice.h"
#include "features/home/providers/installationproviders.h"

namespace {

// The event is sent without waiting; whatever goes wrong ends here, logged.
QCoro::Task<> sendDownloadStarted(std::shared_ptr<AnalyticsService> analytics, Game game) {
    try {
        QCoro::Task<> sending = analytics->trackEvent(
            QStringLiteral("Download Started"),
            {{QStringLiteral("gameId"), game.id()}, {QStringLiteral("gameTitle"), game.title()}});
        co_await sending;
    } catch (...) {
        debugPrint(QStringLiteral("[Analytics] Falha ao enviar o evento Download Started: %1")
                       .arg(errorText(std::current_exception())));
    }
}

} // namespace

GameDownloadNotifier::GameDownloadNotifier(state::Ref ref)
    : Notifier(QHash<QString, InstallationState>())
    , _ref(std::move(ref)) {}

GameDownloadNotifier::~GameDownloadNotifier() {
    m_alive.reset();
}

void GameDownloadNotifier::setEntry(const QString& id, InstallationState entry) {
    QHash<QString, InstallationState> next = state();
    next.insert(id, entry);
    setState(std::move(next));
}

QCoro::Task<> GameDownloadNotifier::downloadGame(Game game) {
    const QString id = game.id();
    // 1. and 2. follow each other with nothing awaited in between: one task per game.
    const auto running = state().constFind(id);
    if (running != state().constEnd() && running->stage != InstallStage::idle)
        co_return;
    setEntry(id, {InstallStage::downloading, 0.0});

    const std::weak_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        // 3.
        const std::shared_ptr<AnalyticsService> analytics = _ref.read(analyticsServiceProvider);
        sendDownloadStarted(analytics, game);

        // 4. The service stays alive for the whole task, whatever happens to its cell.
        const std::shared_ptr<GameInstallationService> service = _ref.read(gameInstallationServiceProvider);
        const auto onDownloadProgress = [this, alive, id](double fraction) {
            if (!alive.expired())
                setEntry(id, {InstallStage::downloading, fraction});
        };
        const auto onExtractProgress = [this, alive, id](double fraction) {
            if (!alive.expired())
                setEntry(id, {InstallStage::extracting, fraction});
        };
        QCoro::Task<> installing =
            service->downloadAndInstallGame(game, onDownloadProgress, onExtractProgress);
        co_await installing;
    } catch (...) {
        failure = std::current_exception();
    }

    // 5. The holder and its container may be gone by now; then there is nothing left to update.
    if (!alive.expired()) {
        setEntry(id, InstallationState::idleState());
        invalidateGameStatus(_ref.container(), id);
    }
    // 6.
    if (failure)
        std::rethrow_exception(failure);
}
