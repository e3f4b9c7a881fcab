/*
 * Turns the installation path, the settings notifier and the move progress into ready-made texts
 * and flags for the settings page. start() sets up the listeners, which refresh the cached members
 * and emit changed(). A folder change runs as a coroutine on the notifier, and its progress comes
 * back through those listeners while its outcome becomes a message. Title taps are counted
 * separately for the secret mode. After pageClosed(), messages are dropped but the state and
 * running work go on.
 */
#include "features/settings/settingsscreenstate.h"

#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/providers/secretmodenotifier.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/settings/providers/clockprovider.h"
#include "features/settings/providers/moveprogress.h"
#include "features/settings/providers/moveproviders.h"
#include "features/settings/providers/settingsnotifier.h"
#include "l10n/applocalizations.h"
#include "ui/appscope.h"
#include "ui/transientmessages.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds each countdown message stays, short because the next tap brings a new one.
constexpr int countdownMs = 500;

} // namespace

SettingsScreenState::SettingsScreenState(QObject* parent)
    : ScopedViewState(parent) {}

// changeFolder() watches this flag through a weak pointer and stops after its wait once the object
// is gone.
SettingsScreenState::~SettingsScreenState() {
    *m_alive = false;
}

// Uses m_scope unchecked, so callers must have a scope.
QString SettingsScreenState::languageCode() const {
    return m_scope->container().read(languageCodeProvider);
}

void SettingsScreenState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    // Gives the first tap a time to measure from; the count is still 0 then, so that tap counts as
    // 1 whatever the gap.
    m_lastTap = m_scope->container().read(clockProvider)();
    state::Container& container = m_scope->container();
    m_subscriptions.push_back(container.listen(
        installationPathProvider,
        [this](const state::AsyncValue<QString>& path) {
            // A reload that still carries a value or an error is not shown as loading, so the row
            // does not flicker back to its waiting state.
            m_pathLoading = path.isLoading() && !path.hasValue() && !path.hasError();
            // An error beside a kept value is not shown; the known path stays on screen instead.
            m_pathError = path.hasError() && !path.hasValue()
                              ? lookupAppLocalizations(languageCode())
                                    .errorLoadingPath(playerErrorText(path.error().text))
                              : QString();
            m_path = path.hasValue() ? QDir::toNativeSeparators(path.value()) : QString();
            Q_EMIT changed();
        },
        true));
    // Read directly, because a move may already be running when the page opens and the listener
    // below compares against this value.
    m_moving = container.read(settingsNotifierProvider).isLoading();
    // Only an error that comes while the page is shown is reported.
    m_subscriptions.push_back(
        container.listen(settingsNotifierProvider, [this](const SettingsState& settings) {
            const bool wasMoving = std::exchange(m_moving, settings.isLoading());
            if (wasMoving != m_moving)
                Q_EMIT changed();
            // An error carried along while a new move is loading belongs to the earlier attempt
            // and is not reported.
            if (settings.hasError() && !settings.isLoading()) {
                const QString error = settings.error().text;
                debugPrint(u"Erro no SettingsNotifier: %1\n%2"_s.arg(error, settings.error().stackTrace));
                showMessage(lookupAppLocalizations(languageCode()).failedToMoveGames(playerErrorText(error)),
                            true);
            }
        }));
    m_subscriptions.push_back(container.listen(
        moveProgressProvider, [this](const MoveProgress&) { updateProgress(); }, true));
}

void SettingsScreenState::updateProgress() {
    const MoveProgress progress = m_scope->container().read(moveProgressProvider);
    const AppLocalizations& texts = lookupAppLocalizations(languageCode());
    // Until the games are counted the total is 0, and the line says it is calculating instead of
    // showing a game number.
    m_gameLine = progress.totalGames < 1
                     ? texts.calculating()
                     : texts.movingGame(progress.currentGameIndex, progress.currentGame, progress.totalGames);
    m_fileLine = progress.currentFile.isEmpty() ? QString() : texts.movingFile(progress.currentFile);
    m_fileProgress = progress.fileProgress;
    m_percentText = QString::number(progress.fileProgress * 100.0, 'f', 1) + u'%';
    // The games are counted but no file has started yet: 3 games with no file name means
    // preparing, 0 games does not.
    m_preparing = progress.currentFile.isEmpty() && progress.totalGames > 0;
    Q_EMIT changed();
}

// changeFolder() takes the path by value, so its coroutine keeps its own copy while the move
// continues after this call returns.
void SettingsScreenState::folderChosen(const QUrl& folder) {
    if (folder.isEmpty())
        return;
    // Stored, shown and reported in the platform's separators.
    changeFolder(QDir::toNativeSeparators(folder.isLocalFile() ? folder.toLocalFile() : folder.toString()));
}

QCoro::Task<> SettingsScreenState::changeFolder(QString path) {
    if (!m_scope)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    state::Container& container = m_scope->container();
    // The shared pointer keeps the notifier alive across the wait, even if the page goes away
    // meanwhile.
    const std::shared_ptr<SettingsNotifier> notifier =
        settingsNotifierProvider.element(container).notifierPointer();
    QCoro::Task<std::optional<QString>> moving = notifier->updateInstallationPath(path);
    const std::optional<QString> failure = co_await moving;
    if (!alive.lock() || !m_scope)
        co_return;
    // An empty optional means success; otherwise it holds the error text. The event is sent even
    // when the page was closed, since only showMessage() looks at m_shown.
    if (!failure) {
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::installationPathChanged,
                  {{AnalyticsKeys::newPath, path}});
        showMessage(lookupAppLocalizations(languageCode()).gameInstallationFolder());
    } else {
        showMessage(playerErrorText(*failure), true);
    }
}

// Taps 1 to 5 are silent, tap 6 announces 4 remaining, tap 9 announces 1, and tap 10 toggles the
// mode.
void SettingsScreenState::handleTitleClick() {
    if (!m_scope)
        return;
    const QDateTime now = m_scope->container().read(clockProvider)();
    // The gap in whole seconds: 2.9 s keeps the streak, 3 s ends it.
    if (m_lastTap.msecsTo(now) / 1000 > 2)
        m_tapCount = 0;
    m_lastTap = now;
    ++m_tapCount;

    const AppLocalizations& texts = lookupAppLocalizations(languageCode());
    if (m_tapCount >= 10) {
        // Starts a new streak, so toggling back takes another ten taps.
        m_tapCount = 0;
        state::Container& container = m_scope->container();
        // The returned state after the toggle goes into both the event and the choice of message.
        const bool enabled = container.notifier(secretModeProvider).toggleSecretMode();
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::secretModeToggled,
                  {{AnalyticsKeys::enabled, enabled}});
        if (enabled)
            showMessage(texts.secretModeEnabled());
        else
            showMessage(texts.secretModeDisabled(), true);
    } else if (m_tapCount > 5) {
        // Goes to the messages directly for the neutral kind and short time, so it has to check
        // m_shown itself.
        if (m_shown)
            m_scope->messages()->show(texts.clicksRemaining(10 - m_tapCount),
                                      TransientMessages::Kind::Neutral, countdownMs);
    }
}

void SettingsScreenState::firstFrameDrawn() {
    if (m_viewReported || !m_scope)
        return;
    // Set before the report is sent and not reset here, so later frames do not report again.
    m_viewReported = true;
    const std::shared_ptr<AnalyticsService> analytics = m_scope->container().read(analyticsServiceProvider);
    detach(analytics->trackView(AnalyticsEvents::settingsScreen), u"the settings screen's view event"_s,
           analytics);
}

void SettingsScreenState::showMessage(const QString& message, bool isError) {
    if (!m_shown || !m_scope)
        return;
    if (isError)
        m_scope->messages()->showError(message);
    else
        m_scope->messages()->showSuccess(message);
}
