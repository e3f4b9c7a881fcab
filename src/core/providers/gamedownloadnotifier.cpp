#include "core/providers/gamedownloadnotifier.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/providers/catalogueproviders.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/services/analyticsevents.h"
#include "core/services/analyticsservice.h"
#include "core/services/gameinstallationservice.h"
#include "l10n/applocalizations.h"

namespace {

// The event is sent without waiting; whatever goes wrong ends here, logged.
QCoro::Task<> sendDownloadStarted(std::shared_ptr<AnalyticsService> analytics, Game game) {
    try {
        QCoro::Task<> sending = analytics->trackEvent(
            AnalyticsEvents::downloadStartedTitled,
            {{QStringLiteral("gameId"), game.id()}, {QStringLiteral("gameTitle"), game.title()}});
        co_await sending;
    } catch (...) {
        debugPrint(QStringLiteral("[Analytics] Falha ao enviar o evento Download Started: %1")
                       .arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> sendDownloadCancelled(std::shared_ptr<AnalyticsService> analytics, QString id,
                                    qint64 received) {
    try {
        QCoro::Task<> sending =
            analytics->trackEvent(AnalyticsEvents::downloadCancelledTitled,
                                  {{QStringLiteral("gameId"), id},
                                   {QStringLiteral("receivedBytes"), static_cast<double>(received)}});
        co_await sending;
    } catch (...) {
        debugPrint(QStringLiteral("[Analytics] Falha ao enviar o evento Download Cancelled: %1")
                       .arg(errorText(std::current_exception())));
    }
}

} // namespace

void GameDownloadNotifier::cancelDownload(const QString& gameId) {
    const auto running = state().constFind(gameId);
    if (running == state().constEnd() || running->stage == InstallStage::idle)
        return;
    m_cancelRequested.insert(gameId);
    _ref.read(gameInstallationServiceProvider)->cancelInstallation(gameId);
}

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
    setEntry(id, {InstallStage::downloading, 0.0, 0, 0});

    const std::weak_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        // 3.
        const std::shared_ptr<AnalyticsService> analytics = _ref.read(analyticsServiceProvider);
        sendDownloadStarted(analytics, game);

        // 4. The service stays alive for the whole task, whatever happens to its cell.
        const std::shared_ptr<GameInstallationService> service = _ref.read(gameInstallationServiceProvider);
        const auto onDownloadProgress = [this, alive, id](double fraction) {
            if (alive.expired())
                return;
            const std::pair<qint64, qint64> bytes = m_pendingBytes.value(id);
            setEntry(id, {InstallStage::downloading, fraction, bytes.first, bytes.second});
        };
        const auto onExtractProgress = [this, alive, id](double fraction) {
            if (!alive.expired())
                setEntry(id, {InstallStage::extracting, fraction, 0, 0});
        };
        // Bytes arrive with each chunk right before its fraction (when a total is known): kept for
        // the next entry, which then carries both.
        const auto onDownloadBytes = [this, alive, id](qint64 received, qint64 total) {
            if (alive.expired())
                return;
            InstallationState entry = state().value(id, InstallationState::idleState());
            entry.receivedBytes = received;
            entry.totalBytes = total;
            if (total <= 0)
                setEntry(id, entry);
            else
                m_pendingBytes.insert(id, {received, total});
        };
        QCoro::Task<> installing =
            service->downloadAndInstallGame(game, onDownloadProgress, onExtractProgress, onDownloadBytes);
        co_await installing;
    } catch (...) {
        failure = std::current_exception();
    }

    // 5. The holder and its container may be gone by now; then there is nothing left to update.
    if (!alive.expired()) {
        const qint64 received = state().value(id).receivedBytes;
        m_pendingBytes.remove(id);
        setEntry(id, InstallationState::idleState());
        invalidateGameStatus(_ref.container(), id);
        // A cancelled task ends as the player asked: no failure for the caller, and nothing to tell.
        if (m_cancelRequested.remove(id) && failure) {
            failure = nullptr;
            sendDownloadCancelled(_ref.read(analyticsServiceProvider), id, received);
        } else {
            const AppLocalizations& texts = lookupAppLocalizations(_ref.read(languageCodeProvider));
            _ref.read(installNotificationsProvider)
                ->installEnded(id, texts.installFinishedTitle(),
                               failure ? texts.installFailed(game.title())
                                       : texts.installSucceeded(game.title()));
        }
    }
    // 6.
    if (failure)
        std::rethrow_exception(failure);
}
