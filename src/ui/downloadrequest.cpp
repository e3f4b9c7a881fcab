#include "ui/downloadrequest.h"

#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/providers/gamedownloadnotifier.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "l10n/applocalizations.h"
#include "state/container.h"
#include "ui/transientmessages.h"

#include <QScopeGuard>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool runningOrQueued(state::Container& container, const QString& id) {
    const QHash<QString, InstallationState> downloads = container.read(gameDownloadProvider);
    const auto entry = downloads.constFind(id);
    return entry != downloads.cend() && (entry->isRunning() || entry->stage == InstallStage::queued);
}

// Whether the game's archive fits on the disk; the check lets a download go ahead whenever it is in
// doubt, also when the service cannot be reached.
QCoro::Task<bool> fitsOnDisk(state::Container& container, Game game) {
    try {
        const std::shared_ptr<GameInstallationService> service =
            container.read(gameInstallationServiceProvider);
        QCoro::Task<bool> checking = service->checkDiskSpaceForGame(game);
        co_return co_await checking;
    } catch (...) {
        debugPrint(u"Error checking disk space for %1: %2. Allowing download as precaution."_s.arg(
            game.id(), errorText(std::current_exception())));
    }
    co_return true;
}

// Checks and repairs the installed game's files (or downloads it whole when its server's archive
// changed), and tells the outcome.
QCoro::Task<> verifyInstead(state::Container& container, Game game, QPointer<TransientMessages> messages,
                            std::function<bool()> reachable) {
    QCoro::Task<std::optional<QString>> verifying =
        container.notifier(gameDownloadProvider).verifyOrDownloadGame(game);
    const std::optional<QString> message = co_await verifying;
    if (message && messages && reachable())
        messages->show(*message);
}

// What a download that nobody waits for does when it fails: it tells the player, so that a
// download that cannot start (the server is down) does not end without a word.
std::function<void(const std::exception_ptr&)> failureTeller(state::Container& container,
                                                             QPointer<TransientMessages> messages,
                                                             std::function<bool()> reachable) {
    return [shared = &container, messages, reachable](const std::exception_ptr& failure) {
        if (messages && reachable())
            DownloadRequest::showFailure(*messages,
                                         lookupAppLocalizations(shared->read(languageCodeProvider)), failure);
    };
}

} // namespace

DownloadRequest::DownloadRequest(state::Container& container, TransientMessages& messages, Game game,
                                 Origin origin)
    : reachable([] { return true; })
    , shown([] { return true; })
    , spaceChecked([] {})
    , m_container(&container)
    , m_messages(&messages)
    , m_game(std::move(game))
    , m_origin(origin) {}

void DownloadRequest::showFailure(TransientMessages& messages, const AppLocalizations& texts,
                                  const std::exception_ptr& failure) {
    messages.showFailure(texts.errorSentence(errorKind(failure), texts.downloadFailedAdvice()),
                         texts.downloadFailed(playerErrorText(failure)));
}

QCoro::Task<> DownloadRequest::start(DownloadRequest request) {
    state::Container& container = *request.m_container;
    const Game game = request.m_game;
    const QString id = game.id();
    const auto texts = [&container]() -> const AppLocalizations& {
        return lookupAppLocalizations(container.read(languageCodeProvider));
    };
    // The asker learns that the check has ended on every way out, also the early ones.
    bool checkEnded = false;
    const auto endCheck = [&request, &checkEnded] {
        if (!std::exchange(checkEnded, true))
            request.spaceChecked();
    };
    const auto endingCheck = qScopeGuard(endCheck);

    if (runningOrQueued(container, id)) {
        debugPrint(u"Download/Instalação para %1 já está em progresso."_s.arg(id));
        if (request.m_messages && request.shown())
            request.m_messages->show(texts().downloadAlreadyRunning(game.title()));
        co_return;
    }

    if (!request.knownStatus) {
        const std::shared_ptr<GameInstallationService> service =
            container.read(gameInstallationServiceProvider);
        QCoro::Task<GameStatus> asking = service->getInstallationStatus(game);
        request.knownStatus = co_await asking;
        if (!request.reachable())
            co_return;
    }
    // An installed, up-to-date game is checked and repaired instead of downloaded again.
    if (*request.knownStatus == GameStatus::installed && !game.isStoreManaged()) {
        QCoro::Task<> verifying = verifyInstead(container, game, request.m_messages, request.reachable);
        co_await verifying;
        co_return;
    }

    QCoro::Task<bool> checking = fitsOnDisk(container, game);
    const bool fits = co_await checking;
    endCheck();
    if (!request.reachable())
        co_return;
    if (!fits) {
        debugPrint(u"Espaço insuficiente para baixar %1."_s.arg(id));
        if (request.m_messages && request.shown())
            request.m_messages->showError(request.m_origin == Origin::link
                                              ? texts().linkInsufficientDiskSpace()
                                              : texts().insufficientDiskSpace());
        co_return;
    }

    if (request.m_origin != Origin::link)
        sendEvent(container.read(analyticsServiceProvider),
                  request.m_origin == Origin::updateButton ? AnalyticsEvents::updateButtonClicked
                                                           : AnalyticsEvents::downloadButtonClicked,
                  {{AnalyticsKeys::gameId, id}});
    // Its end shows in the download state and the status; the installation has reported a failure.
    detach(container.notifier(gameDownloadProvider).downloadGame(game), u"the download of "_s + id,
           failureTeller(container, request.m_messages, request.reachable));
    debugPrint(u"Comando de download para %1 enviado."_s.arg(id));
}
