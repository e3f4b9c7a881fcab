#include "core/providers/gamedownloadnotifier.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/providers/catalogueproviders.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/services/analyticsevents.h"
#include "core/services/analyticsservice.h"
#include "core/services/gameinstallationservice.h"
#include "core/services/installnotifications.h"
#include "l10n/applocalizations.h"

using namespace Qt::StringLiterals;

namespace {

// The event is sent without waiting; whatever goes wrong ends here, logged.
QCoro::Task<> sendDownloadStarted(std::shared_ptr<AnalyticsService> analytics, Game game) {
    try {
        QCoro::Task<> sending =
            analytics->trackEvent(AnalyticsEvents::downloadStartedTitled,
                                  {{u"gameId"_s, game.id()}, {u"gameTitle"_s, game.title()}});
        co_await sending;
    } catch (...) {
        debugPrint(u"[Analytics] Falha ao enviar o evento Download Started: %1"_s.arg(
            errorText(std::current_exception())));
    }
}

QCoro::Task<> sendDownloadCancelled(std::shared_ptr<AnalyticsService> analytics, QString id,
                                    qint64 received) {
    try {
        QCoro::Task<> sending =
            analytics->trackEvent(AnalyticsEvents::downloadCancelledTitled,
                                  {{u"gameId"_s, id}, {u"receivedBytes"_s, static_cast<double>(received)}});
        co_await sending;
    } catch (...) {
        debugPrint(u"[Analytics] Falha ao enviar o evento Download Cancelled: %1"_s.arg(
            errorText(std::current_exception())));
    }
}

} // namespace

void GameDownloadNotifier::cancelDownload(const QString& gameId) {
    const auto running = state().constFind(gameId);
    if (running == state().constEnd() || running->stage == InstallStage::idle)
        return;
    m_cancelRequested.insert(gameId);
    m_ref.read(gameInstallationServiceProvider)->cancelInstallation(gameId);
}

GameDownloadNotifier::GameDownloadNotifier(state::Ref ref)
    : Notifier(QHash<QString, InstallationState>())
    , m_ref(std::move(ref)) {}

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
    // Follow each other with nothing awaited in between: one task per game.
    const auto running = state().constFind(id);
    if (running != state().constEnd() && running->stage != InstallStage::idle)
        co_return;
    setEntry(id, {InstallStage::downloading, 0.0, 0, 0});

    const std::weak_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<AnalyticsService> analytics = m_ref.read(analyticsServiceProvider);
        sendDownloadStarted(analytics, game);

        // The service stays alive for the whole task, whatever happens to its cell.
        const std::shared_ptr<GameInstallationService> service = m_ref.read(gameInstallationServiceProvider);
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

    // The holder and its container may be gone by now; then there is nothing left to update.
    if (!alive.expired()) {
        const qint64 received = state().value(id).receivedBytes;
        m_pendingBytes.remove(id);
        setEntry(id, InstallationState::idleState());
        invalidateGameStatus(m_ref.container(), id);
        // A cancelled task ends as the player asked: no failure for the caller, and nothing to tell.
        if (m_cancelRequested.remove(id) && failure) {
            failure = nullptr;
            sendDownloadCancelled(m_ref.read(analyticsServiceProvider), id, received);
        } else {
            const AppLocalizations& texts = lookupAppLocalizations(m_ref.read(languageCodeProvider));
            m_ref.read(installNotificationsProvider)
                ->installEnded(
                    id, texts.installFinishedTitle(),
                    failure ? texts.installFailed(InstallNotifications::titleForMessage(game.title()))
                            : texts.installSucceeded(InstallNotifications::titleForMessage(game.title())));
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QString GameDownloadNotifier::verifyMessage(int outcome, int checkedFiles, int repairedFiles,
                                            const QString& title, const AppLocalizations& texts) {
    using Outcome = GameInstallationService::VerifyResult::Outcome;
    const QString shown = InstallNotifications::titleForMessage(title);
    switch (static_cast<Outcome>(outcome)) {
    case Outcome::intact:
        return texts.verifyIntact(shown, checkedFiles);
    case Outcome::repaired:
        return texts.verifyRepaired(shown, repairedFiles);
    case Outcome::cannotCheck:
        return texts.verifyCannotCheck(shown);
    case Outcome::changedOnServer:
        break;
    }
    return QString();
}

QCoro::Task<std::optional<QString>> GameDownloadNotifier::verifyGame(Game game) {
    const QString id = game.id();
    const auto running = state().constFind(id);
    if (running != state().constEnd() && running->stage != InstallStage::idle)
        co_return std::nullopt;
    setEntry(id, {InstallStage::verifying, 0.0, 0, 0});
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<GameInstallationService::VerifyResult> result;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<GameInstallationService> service = m_ref.read(gameInstallationServiceProvider);
        const auto onCheck = [this, alive, id](double fraction) {
            if (!alive.expired() && state().value(id).stage == InstallStage::verifying)
                setEntry(id, {InstallStage::verifying, fraction, 0, 0});
        };
        const auto onRepair = [this, alive, id](qint64 received, qint64 total) {
            if (!alive.expired())
                setEntry(id,
                         {InstallStage::repairing, total > 0 ? double(received) / double(total) : 0.0, 0, 0});
        };
        QCoro::Task<GameInstallationService::VerifyResult> verifying =
            service->verifyGame(game, onCheck, onRepair);
        result = co_await verifying;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return std::nullopt;
    setEntry(id, InstallationState::idleState());
    invalidateGameStatus(m_ref.container(), id);
    using Outcome = GameInstallationService::VerifyResult::Outcome;
    if (m_cancelRequested.remove(id) && failure)
        co_return std::nullopt;
    if (result && result->outcome == Outcome::changedOnServer) {
        m_fullDownloadDue.insert(id);
        co_return std::nullopt;
    }
    const AppLocalizations& texts = lookupAppLocalizations(m_ref.read(languageCodeProvider));
    const QString message =
        failure ? texts.verifyFailed(InstallNotifications::titleForMessage(game.title()), errorText(failure))
                : verifyMessage(static_cast<int>(result->outcome), result->checkedFiles,
                                result->repairedFiles, game.title(), texts);
    m_ref.read(installNotificationsProvider)->installEnded(id, texts.verifyFinishedTitle(), message);
    co_return message;
}

QCoro::Task<std::optional<QString>> GameDownloadNotifier::verifyOrDownloadGame(Game game) {
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QString>> verifying = verifyGame(game);
    const std::optional<QString> message = co_await verifying;
    if (!message && !alive.expired() && m_fullDownloadDue.remove(game.id())) {
        QCoro::Task<> downloading = downloadGame(game);
        co_await downloading;
    }
    co_return message;
}
