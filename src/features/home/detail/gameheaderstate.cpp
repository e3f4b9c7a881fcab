/*
 * Keeps the detail header's flags current for the selected game and runs its folder, uninstall,
 * verify and browser actions. The subscription to the download tasks stays in place and looks the
 * current game up at each report, while the one to the installation status is replaced by
 * watchGame() with each selection. Actions work on their own copy of the game, and those that wait
 * check a QPointer before they touch the header or the scope again.
 */
#include "features/home/detail/gameheaderstate.h"

#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/detail/externalurl.h"
#include "features/home/detail/gameactions.h"
#include "features/home/providers/recentsnotifier.h"
#include "l10n/applocalizations.h"
#include "ui/appscope.h"

using namespace Qt::StringLiterals;

GameHeaderState::GameHeaderState(QObject* parent)
    : SelectedGameViewState(parent) {}

GameHeaderState::~GameHeaderState() = default;

void GameHeaderState::gameShown(const std::optional<Game>&) {
    Q_EMIT gameChanged();
    watchGame();
}

QString GameHeaderState::languageCode() const {
    return m_scope->container().read(languageCodeProvider);
}

// While the status is loading or has failed the actions stay hidden. A game that needs an update
// counts as present, because its files are on disk.
bool GameHeaderState::folderActionsShown(const Game& game, const state::AsyncValue<GameStatus>& status) {
    return !game.isStoreManaged() && status.hasValue() &&
           (status.value() == GameStatus::installed || status.value() == GameStatus::needsUpdate);
}

void GameHeaderState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    m_downloads = m_scope->container().listen(
        gameDownloadProvider,
        [this](const QHash<QString, InstallationState>& tasks) {
            // The end iterator stands for both no game and no task, so one comparison covers the
            // two. An entry in the idle stage is not a running task either.
            const auto entry = m_game ? tasks.constFind(m_game->id()) : tasks.constEnd();
            setTaskRunning(entry != tasks.constEnd() && entry->stage != InstallStage::idle);
        },
        true);
    watchGame();
    // The selected game comes once the rest has started, so the first one is taken like any later one.
    followSelection();
}

void GameHeaderState::watchGame() {
    m_status.cancel();
    state::Container& container = m_scope->container();
    // The subscription in start() reports changes to the tasks, not to the selection, so the flag
    // for a newly selected game is worked out here.
    const QHash<QString, InstallationState>& tasks = container.read(gameDownloadProvider);
    const auto entry = m_game ? tasks.constFind(m_game->id()) : tasks.constEnd();
    setTaskRunning(entry != tasks.constEnd() && entry->stage != InstallStage::idle);
    if (!m_game) {
        // Without a game no status report follows that could hide the actions.
        setShowFolderActions(false);
        return;
    }
    // The callback captures this copy, so a status is judged against the record it belongs to.
    const Game game = *m_game;
    m_status = container.listen(
        gameStatusProvider(game),
        [this, game](const state::AsyncValue<GameStatus>& status) {
            setShowFolderActions(folderActionsShown(game, status));
        },
        true);
}

void GameHeaderState::setTaskRunning(bool running) {
    if (running == m_taskRunning)
        return;
    m_taskRunning = running;
    Q_EMIT taskRunningChanged();
}

void GameHeaderState::setShowFolderActions(bool shown) {
    if (shown == m_showFolderActions)
        return;
    m_showFolderActions = shown;
    Q_EMIT showFolderActionsChanged();
}

void GameHeaderState::openFolder() {
    if (m_game && m_scope)
        openGameFolder(*m_game);
}

// The flag keeps a second press from starting another removal while one is under way.
void GameHeaderState::uninstall() {
    if (m_game && m_scope && !m_uninstalling)
        uninstallGame(*m_game);
}

void GameHeaderState::setUninstalling(bool uninstalling) {
    if (uninstalling == m_uninstalling)
        return;
    m_uninstalling = uninstalling;
    Q_EMIT uninstallingChanged();
}

void GameHeaderState::verifyFiles() {
    if (m_game && m_scope)
        detach(verifyGameFiles(*m_game), u"the verification of "_s + m_game->id());
}

// Checks only the scope after the wait, so the message appears even when the header has gone
// meanwhile.
QCoro::Task<> GameHeaderState::verifyGameFiles(Game game) {
    const QPointer<AppScope> scope = m_scope;
    QCoro::Task<std::optional<QString>> verifying =
        scope->container().notifier(gameDownloadProvider).verifyOrDownloadGame(game);
    const std::optional<QString> message = co_await verifying;
    if (message && scope)
        scope->messages()->show(*message);
}

void GameHeaderState::playInBrowser() {
    if (m_game && m_scope)
        openWebVersion(*m_game);
}

// The header is passed as the owner, so a failure is no longer shown once it has gone.
QCoro::Task<> GameHeaderState::openGameFolder(Game game) {
    return GameActions::openFolder(std::move(game), m_scope, this);
}

QCoro::Task<> GameHeaderState::uninstallGame(Game game) {
    const QPointer<GameHeaderState> self = this;
    const QPointer<AppScope> scope = m_scope;
    setUninstalling(true);
    std::exception_ptr failure;
    try {
        state::Container& container = scope->container();
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::gameUninstalled,
                  {{AnalyticsKeys::gameId, game.id()}});
        const std::shared_ptr<GameInstallationService> service =
            container.read(gameInstallationServiceProvider);
        QCoro::Task<> removing = service->uninstallGame(game);
        co_await removing;
        if (self)
            self->setUninstalling(false);
        if (!scope)
            co_return;
        // Needs only the scope: the stored status is out of date after the removal whether or not
        // the header still exists.
        invalidateGameStatus(scope->container(), game.id());
        if (self) {
            const AppLocalizations& texts = lookupAppLocalizations(languageCode());
            scope->messages()->showSuccess(texts.gameUninstalledSuccessfully());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed removal skips the reset above, so it is made here, and without asking for the
    // scope, which it does not need. Repeating it is harmless, as setUninstalling() ignores an
    // unchanged value.
    if (failure && self)
        self->setUninstalling(false);
    if (failure && self && scope) {
        const AppLocalizations& texts = lookupAppLocalizations(languageCode());
        // Files in use get a sentence of their own, with the general error text passed along as
        // the second argument.
        if (errorKind(failure) == ErrorKind::fileInUse)
            scope->messages()->showFailure(texts.gameFilesInUse(),
                                           texts.errorUninstalling(playerErrorText(failure)));
        else
            scope->messages()->showError(texts.errorUninstalling(playerErrorText(failure)));
    }
}

QCoro::Task<> GameHeaderState::openWebVersion(Game game) {
    const QPointer<GameHeaderState> self = this;
    const QPointer<AppScope> scope = m_scope;
    std::exception_ptr failure;
    try {
        // Only a web address leaves the launcher; anything else is refused before the play counts.
        const QUrl address = ExternalUrl::checked(game.webUrl().value_or(QString()), ExternalUrl::Kind::web);
        state::Container& container = scope->container();
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::webPlayButtonClicked,
                  {{AnalyticsKeys::gameId, game.id()}, {AnalyticsKeys::url, address.toString()}});
        // Recorded before the browser is asked, so the play stays in the list even when no
        // application takes the address.
        GameActions::recordPlay(container.notifier(recentsProvider), game.id());
        // Without a browser nothing would happen at all: the player is told instead.
        if (!container.read(externalUrlOpenerProvider)(address))
            throw Exception(u"No application could open %1"_s.arg(address.toString()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && scope) {
        const AppLocalizations& texts = lookupAppLocalizations(languageCode());
        scope->messages()->show(texts.couldNotOpenLink(playerErrorText(failure)));
    }
    // Nothing above awaits, so this statement is what makes the function a coroutine that can
    // return a task.
    co_return;
}
