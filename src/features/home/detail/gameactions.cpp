/*
 * Runs two player actions as coroutines without state of their own and turns a failure into a
 * debug line or a message, so callers need not await the returned task.
 */
#include "features/home/detail/gameactions.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/providers/recentsnotifier.h"
#include "l10n/applocalizations.h"

#include <exception>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// The id is taken by value because it is used after the wait, when the caller's string may be
// gone; the notifier is a reference and has to outlive the recording.
QCoro::Task<> GameActions::recordPlay(RecentsNotifier& recents, QString id) {
    try {
        QCoro::Task<> recording = recents.recordPlay(id);
        co_await recording;
    } catch (...) {
        debugPrint(u"Could not add %1 to the recently played games: %2"_s.arg(
            id, errorText(std::current_exception())));
    }
}

QCoro::Task<> GameActions::openFolder(Game game, QPointer<AppScope> scope, QPointer<QObject> owner) {
    if (!scope)
        co_return;
    std::exception_ptr failure;
    try {
        state::Container& container = scope->container();
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::gameFolderOpened,
                  {{AnalyticsKeys::gameId, game.id()}});
        const std::shared_ptr<GameInstallationService> service =
            container.read(gameInstallationServiceProvider);
        QCoro::Task<> opening = service->openGameFolder(game);
        co_await opening;
    } catch (...) {
        failure = std::current_exception();
    }
    // Both pointers are checked after the wait, during which either object may have been
    // destroyed. The language is read only now, so the message follows a change made meanwhile.
    if (failure && owner && scope) {
        const AppLocalizations& texts = lookupAppLocalizations(scope->container().read(languageCodeProvider));
        scope->messages()->show(texts.errorOpeningFolder(playerErrorText(failure)));
    }
}
