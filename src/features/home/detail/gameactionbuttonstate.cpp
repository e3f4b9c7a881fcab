/*
 * Turns the selected game's catalogue data, installation status, launching flag and playtime into
 * one button choice, and carries that choice out when pressed. Each subscription stores its latest
 * value in a member and calls update(), which rebuilds the inputs and passes them to choose().
 * press() acts on the stored choice, so what runs is what was last shown. The launching flag lives
 * in the container under the game's id and so outlasts the button; the coroutines that wait hold
 * QPointers to the button and the scope for the same reason.
 */
#include "features/home/detail/gameactionbuttonstate.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimerecord.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/detail/externalurl.h"
#include "features/home/detail/gameactions.h"
#include "features/home/providers/detailproviders.h"
#include "features/home/providers/playtimenotifier.h"
#include "features/home/providers/recentsnotifier.h"
#include "l10n/applocalizations.h"
#include "ui/appscope.h"
#include "ui/themecolors.h"

using namespace Qt::Literals::StringLiterals;

// Fills in only what follows from the catalogue record; the status, launching and playtime fields
// keep their defaults until update() sets them. A missing download address and an empty one count
// alike, and so do a missing and an empty Store package.
GameActionButtonState::Inputs GameActionButtonState::inputsFor(const Game& game) {
    Inputs inputs;
    inputs.noDownload = !game.downloadUrl() || game.downloadUrl()->isEmpty();
    inputs.storeTitle = game.windowsStorePackage() && !game.windowsStorePackage()->isEmpty();
    inputs.webPlayable = game.isWebPlayable();
    return inputs;
}

// Depends on its arguments alone. The tests run from the top and the first match decides, so their
// order is part of the rule.
GameActionButtonState::Choice GameActionButtonState::choose(const Inputs& inputs,
                                                            const AppLocalizations& texts) {
    const state::AsyncValue<GameStatus>& status = inputs.status;
    // A value kept while the status is determined again still counts as a value, so the button
    // does not fall back to the checking text.
    if (!status.hasValue()) {
        if (status.hasError())
            return {Mode::CheckFailed, Action::None, texts.errorChecking(), QString(),
                    ThemeColors::errorAccent};
        return {Mode::Checking, Action::None, texts.checking(), QString(), ThemeColors::faintText};
    }
    const GameStatus known = status.value();
    // A game on disk passes the next test even without any source: with noDownload set and the
    // status installed, it still gets Play instead of the coming-soon text.
    const bool onDisk = known == GameStatus::installed || known == GameStatus::needsUpdate;
    if (inputs.noDownload && !inputs.webPlayable && !inputs.storeTitle && !onDisk)
        return {Mode::ComingSoon, Action::None, texts.comingSoon(), QString(), ThemeColors::mutedText};

    switch (known) {
    case GameStatus::notInstalled:
        // After the coming-soon test only a web-playable game can get here, and the default Choice
        // hides the button for it.
        if (inputs.noDownload && !inputs.storeTitle)
            return {};
        // A record with both a Store package and a download address goes to the Store.
        if (inputs.storeTitle)
            return {Mode::Button, Action::GetOnStore, texts.getOnStore(), u"store"_s,
                    ThemeColors::downloadAccent};
        return {Mode::Button, Action::Download, texts.download(), u"download"_s, ThemeColors::downloadAccent};
    case GameStatus::installed:
        // A running game shows its timer even while its launch has not ended.
        if (inputs.running)
            return {Mode::Button, Action::Stop, PlaytimeRecord::formatDuration(inputs.sessionSeconds),
                    u"stop"_s, ThemeColors::playAccent};
        // Action::None makes enabled() false, so the label stands on a disabled button and press()
        // does nothing.
        if (inputs.launching)
            return {Mode::Button, Action::None, texts.launching(), QString(), ThemeColors::disabled};
        if (inputs.storeTitle)
            return {Mode::Button, Action::Open, texts.open(), u"open"_s, ThemeColors::playAccent};
        return {Mode::Button, Action::Play, texts.play(), u"play"_s, ThemeColors::playAccent};
    case GameStatus::needsUpdate:
        return {Mode::Button, Action::Update, texts.update(), u"update"_s, ThemeColors::accent};
    }
    return {};
}

GameActionButtonState::GameActionButtonState(QObject* parent)
    : SelectedGameViewState(parent) {
    m_safetyTimer.setSingleShot(true);
}

GameActionButtonState::~GameActionButtonState() = default;

// The argument is the previous game and is not needed: watchGame() drops what was kept for it and
// reads the new one from m_game.
void GameActionButtonState::gameShown(const std::optional<Game>&) {
    Q_EMIT gameChanged();
    watchGame();
}

// Looks the language up at each call, so texts built after a change are in the new language. Needs
// m_scope to be set.
const AppLocalizations& GameActionButtonState::texts() const {
    return lookupAppLocalizations(m_scope->container().read(languageCodeProvider));
}

void GameActionButtonState::start() {
    // A call without a scope leaves m_started false, so a later call can still start the object.
    if (m_started || !m_scope)
        return;
    m_started = true;
    // The label is stored as finished text, so a new language has to build the choice again.
    m_languageWatch = m_scope->container().listen(languageCodeProvider, [this](const QString&) { update(); });
    watchGame();
    // The selected game comes once the rest has started, so the first one is taken like any later one.
    followSelection();
}

// Cancels the old subscriptions first, so that no report about the previous game can reach members
// that now describe the new one, then returns to the state of a first check.
void GameActionButtonState::watchGame() {
    m_statusWatch.cancel();
    m_launchingWatch.cancel();
    m_playtimeWatch.cancel();
    m_playtime.reset();
    m_status = state::AsyncValue<GameStatus>::loading();
    m_launching = false;
    if (m_game) {
        state::Container& container = m_scope->container();
        const Game game = *m_game;
        m_launchingWatch = container.listen(
            isLaunchingProvider(game.id()),
            [this](bool launching) {
                m_launching = launching;
                update();
            },
            true);
        m_statusWatch = container.listen(
            gameStatusProvider(game),
            [this](const state::AsyncValue<GameStatus>& status) {
                // Stored before the playtime is watched, because a playtime report calls update(),
                // which reads m_status.
                m_status = status;
                // The playtime is watched only while the game is installed.
                watchPlaytime(status.hasValue() && status.value() == GameStatus::installed);
                update();
            },
            true);
    }
    // Needed when no game is selected, since no subscription then calls update() to hide the
    // button. With a game it is at most a repeat, which update() drops.
    update();
}

// Called at each status report. Once a playtime has arrived, m_playtime marks the watch as set up
// and further calls change nothing; ending the watch clears it, so the game no longer counts as
// running.
void GameActionButtonState::watchPlaytime(bool watch) {
    if (!watch) {
        m_playtimeWatch.cancel();
        m_playtime.reset();
        return;
    }
    if (m_playtime)
        return;
    try {
        m_playtimeWatch = m_scope->container().listen(
            playtimeProvider(m_game->id()),
            [this](const GamePlaytimeState& playtime) {
                m_playtime = playtime;
                update();
            },
            true);
    } catch (...) {
        // Without a playtime tracker the game never counts as running.
        debugPrint(
            u"Playtime unavailable for %1: %2"_s.arg(m_game->id(), errorText(std::current_exception())));
        // An empty state instead of none stops later status reports from asking for the tracker
        // again, until another status or game resets it.
        m_playtime = GamePlaytimeState{};
    }
}

// Without a game or a scope the default Choice remains, which hides the button.
void GameActionButtonState::update() {
    Choice next;
    if (m_game && m_scope) {
        Inputs inputs = inputsFor(*m_game);
        inputs.status = m_status;
        inputs.launching = m_launching;
        if (m_playtime) {
            inputs.running = m_playtime->isRunning;
            inputs.sessionSeconds = m_playtime->activeSessionSeconds.value_or(0);
        }
        next = choose(inputs, texts());
    }
    // A playtime report emits changed() only when the formatted duration, or another of these
    // fields, differs from what is shown.
    if (next.mode == m_choice.mode && next.action == m_choice.action && next.label == m_choice.label &&
        next.icon == m_choice.icon && next.color == m_choice.color)
        return;
    m_choice = std::move(next);
    Q_EMIT changed();
}

void GameActionButtonState::setCheckingSpace(bool checking) {
    if (checking == m_checkingSpace)
        return;
    m_checkingSpace = checking;
    Q_EMIT checkingSpaceChanged();
}

// The new result arrives through m_statusWatch, so nothing is updated here.
void GameActionButtonState::retry() {
    if (m_game && m_scope)
        m_scope->container().invalidate(gameStatusProvider(*m_game));
}

// Does nothing while the space check runs, so a second press cannot start a second request. The
// actions take the game by value and keep their own record if the selection changes meanwhile.
void GameActionButtonState::press() {
    if (!m_game || !m_scope || m_checkingSpace)
        return;
    switch (m_choice.action) {
    case Action::None:
        return;
    case Action::GetOnStore:
        getOnStore(*m_game);
        return;
    case Action::Download:
    case Action::Update:
        // Set before the request starts, because the request's spaceChecked callback clears it;
        // the other way round, an immediate callback would leave the indicator on.
        setCheckingSpace(true);
        DownloadRequest::start(downloadRequest(*m_game, m_choice.action == Action::Update));
        return;
    case Action::Play:
        // The returned task is dropped: a QCoro coroutine starts at once and runs on without its
        // task object.
        play(*m_game);
        return;
    case Action::Open:
        openStoreApp(*m_game);
        return;
    case Action::Stop:
        stop(*m_game);
        return;
    }
}

// The callbacks hold QPointers because they may be called after the button has gone. The request
// stays reachable as long as the scope exists, but counts as shown only while the button does too.
DownloadRequest GameActionButtonState::downloadRequest(const Game& game, bool update) {
    const QPointer<GameActionButtonState> self = this;
    const QPointer<AppScope> scope = m_scope;
    DownloadRequest request(scope->container(), *scope->messages(), game,
                            update ? DownloadRequest::Origin::updateButton
                                   : DownloadRequest::Origin::downloadButton);
    // The action implies the status, as choose() offers Update only for needsUpdate and Download
    // only for notInstalled.
    request.knownStatus = update ? GameStatus::needsUpdate : GameStatus::notInstalled;
    request.reachable = [scope] { return !scope.isNull(); };
    request.shown = [self, scope] { return self && scope; };
    request.spaceChecked = [self] {
        if (self)
            self->setCheckingSpace(false);
    };
    return request;
}

// Never suspends, so it ends within the call and can use m_scope without the guards that launch()
// and stop() need.
QCoro::Task<> GameActionButtonState::getOnStore(Game game) {
    state::Container& container = m_scope->container();
    sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::downloadButtonClicked,
              {{AnalyticsKeys::gameId, game.id()}});
    const QString page = game.windowsStoreUrl().value_or(QString());
    if (page.isEmpty())
        co_return;
    try {
        // Only a web address or the Store's own page address leaves the launcher.
        const QUrl address = ExternalUrl::checked(page, ExternalUrl::Kind::storePage);
        // Thrown so that a missing handler ends in the same message as an address that checked()
        // refuses.
        if (!container.read(externalUrlOpenerProvider)(address))
            throw Exception(u"No application could open %1"_s.arg(address.toString()));
    } catch (...) {
        m_scope->messages()->show(texts().couldNotOpenLink(playerErrorText(std::current_exception())));
    }
}

QCoro::Task<> GameActionButtonState::play(Game game) {
    return launch(std::move(game), Action::Play);
}

QCoro::Task<> GameActionButtonState::openStoreApp(Game game) {
    return launch(std::move(game), Action::Open);
}

QCoro::Task<> GameActionButtonState::launch(Game game, Action action) {
    const QPointer<GameActionButtonState> self = this;
    const QPointer<AppScope> scope = m_scope;
    const bool storeApp = action == Action::Open;
    const QString id = game.id();
    // A launch of this game already under way, even one begun by an earlier button, ends this call
    // before anything is reported or recorded.
    if (scope->container().read(isLaunchingProvider(id)))
        co_return;
    scope->container().set(isLaunchingProvider(id), true);
    // The Store takes the app over at once; only a game of our own can hang before it shows.
    const quint64 generation = storeApp ? 0 : startSafetyTimer(id);

    // The failure is kept and handled after the try block, so that success and failure both reach
    // the end, where the flag is cleared.
    std::exception_ptr failure;
    // Declared outside the try block for the failure report; it stays null when the failure came
    // before it was read.
    std::shared_ptr<AnalyticsService> analytics;
    try {
        state::Container& container = scope->container();
        analytics = container.read(analyticsServiceProvider);
        sendEvent(analytics,
                  storeApp ? AnalyticsEvents::openButtonClicked : AnalyticsEvents::playButtonClicked,
                  {{AnalyticsKeys::gameId, id}});
        // Not awaited: the launch does not depend on the list being stored, and recordPlay()
        // catches its own failures.
        if (!storeApp)
            GameActions::recordPlay(container.notifier(recentsProvider), id);
        const std::shared_ptr<GameInstallationService> service =
            container.read(gameInstallationServiceProvider);
        QCoro::Task<> launching = storeApp ? service->launchStoreApp(game) : service->launchGame(game);
        co_await launching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString error = errorText(failure);
        debugPrint(
            (storeApp ? u"Erro ao abrir %1 da Store: %2"_s : u"Erro ao lançar %1: %2"_s).arg(id, error));
        if (self && scope)
            scope->messages()->showFailure(
                texts().errorSentence(errorKind(failure), texts().launchFailedAdvice()),
                texts().errorLaunchingGame(playerErrorText(failure)), TransientMessages::Kind::Neutral);
        // Play leaves the report to the installation service's launch, which knows the executable.
        if (storeApp && analytics)
            reportFailure(
                analytics, failure,
                {{AnalyticsKeys::context, u"store_app_open_failed"_s}, {AnalyticsKeys::gameId, id}});
    }
    // Only the newest launch may stop the timer. If one game starts as generation 1 and another as
    // generation 2 before the first has ended, the first finds 2 here and leaves the second one's
    // timer running.
    if (!storeApp && self && m_launchGeneration == generation) {
        m_safetyTimer.stop();
        m_safetyTimer.disconnect();
    }
    // Also when the button has gone meanwhile: a flag left set would keep the game's button
    // disabled for the rest of the run.
    if (scope)
        scope->container().set(isLaunchingProvider(id), false);
}

quint64 GameActionButtonState::startSafetyTimer(const QString& id) {
    // The safety timer belongs to this launch: it ends with it, and a later launch replaces it.
    const quint64 generation = ++m_launchGeneration;
    // Removes the handlers of earlier launches; otherwise they would pile up and one timeout would
    // run them all, old ids included.
    m_safetyTimer.disconnect();
    connect(&m_safetyTimer, &QTimer::timeout, this, [this, id]() {
        // Uses the captured id and not m_game, as another game may be selected by now.
        if (!m_scope || !m_scope->container().read(isLaunchingProvider(id)))
            return;
        debugPrint(u"Timeout de segurança reativando botão para %1"_s.arg(id));
        m_scope->container().set(isLaunchingProvider(id), false);
    });
    m_safetyTimer.start(m_scope->container().read(launchSafetyTimeoutProvider));
    return generation;
}

// A false result and an exception have separate messages. The button itself changes only through
// the playtime and status watches.
QCoro::Task<> GameActionButtonState::stop(Game game) {
    const QPointer<GameActionButtonState> self = this;
    const QPointer<AppScope> scope = m_scope;
    std::optional<QString> failure;
    try {
        PlaytimeNotifier& playtime = scope->container().notifier(playtimeProvider(game.id()));
        QCoro::Task<bool> killing = playtime.killGame();
        const bool stopped = co_await killing;
        if (!stopped && self && scope)
            scope->messages()->show(texts().couldNotKillGameProcess());
    } catch (...) {
        failure = playerErrorText(std::current_exception());
    }
    if (failure && self && scope)
        scope->messages()->show(texts().errorLaunchingGame(*failure));
}
