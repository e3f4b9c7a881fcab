#include "features/settings/settingsscreenstate.h"

#include "base/buildsettings.h"
#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/providers/catalogueproviders.h"
#include "core/providers/launcheroptionsnotifier.h"
#include "core/providers/secretmodenotifier.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/providers/updateproviders.h"
#include "core/services/analyticsevents.h"
#include "core/services/analyticsservice.h"
#include "core/services/backgroundreports.h"
#include "features/settings/providers/moveprogress.h"
#include "features/settings/providers/moveproviders.h"
#include "features/settings/providers/settingsnotifier.h"
#include "l10n/applocalizations.h"
#include "l10n/localeresolution.h"
#include "platform/autostartentry.h"
#include "platform/updatecheck.h"
#include "ui/appscope.h"
#include "ui/imagecache.h"
#include "ui/transientmessages.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

constexpr int countdownMs = 500;

} // namespace

SettingsScreenState::SettingsScreenState(QObject* parent)
    : ScopedViewState(parent) {}

SettingsScreenState::~SettingsScreenState() {
    *m_alive = false;
    // A check this page started and can no longer finish must not read as running for ever.
    if (m_checkingUpdates && m_scope)
        m_scope->container().set(updateStatusProvider, UpdateStatus{});
}

QString SettingsScreenState::languageCode() const {
    return m_scope ? m_scope->container().read(languageCodeProvider) : u"pt"_s;
}

void SettingsScreenState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    m_lastTap = m_now();
    state::Container& container = m_scope->container();
    m_subscriptions.push_back(container.listen(
        installationPathProvider,
        [this](const state::AsyncValue<QString>& path) {
            m_pathLoading = path.isLoading() && !path.hasValue() && !path.hasError();
            m_pathError = path.hasError() && !path.hasValue()
                              ? u"Erro ao carregar caminho: %1"_s.arg(path.error().text)
                              : QString();
            m_path = path.hasValue() ? QDir::toNativeSeparators(path.value()) : QString();
            Q_EMIT changed();
        },
        true));
    m_moving = container.read(settingsNotifierProvider).isLoading();
    // Only an error that comes while the page is shown is reported.
    m_subscriptions.push_back(
        container.listen(settingsNotifierProvider, [this](const SettingsState& settings) {
            const bool wasMoving = std::exchange(m_moving, settings.isLoading());
            if (wasMoving != m_moving)
                Q_EMIT changed();
            if (settings.hasError() && !settings.isLoading()) {
                const QString error = settings.error().text;
                debugPrint(u"Erro no SettingsNotifier: %1\n%2"_s.arg(error, settings.error().stackTrace));
                showSnackBar(u"Falha ao mover jogos: %1"_s.arg(error), true);
            }
        }));
    m_subscriptions.push_back(container.listen(
        moveProgressProvider, [this](const MoveProgress&) { updateProgress(); }, true));
    m_subscriptions.push_back(
        container.listen(launcherOptionsProvider, [this](const LauncherOptions&) { Q_EMIT changed(); }));
    m_subscriptions.push_back(container.listen(trayAvailableProvider, [this](bool) { Q_EMIT changed(); }));
    // The lines this state writes follow the interface language at once.
    m_subscriptions.push_back(container.listen(languageCodeProvider, [this](const QString&) {
        updateProgress();
        Q_EMIT changed();
    }));
    m_subscriptions.push_back(
        container.listen(updateStatusProvider, [this](const UpdateStatus&) { Q_EMIT changed(); }));
    detach(readAutostart(), u"reading whether the launcher starts with the system"_s);
    countImageCache();
}

// --- Language, start with the system, closing -----------------------------------------------------

namespace {

const LauncherOptions::Language languages[] = {LauncherOptions::Language::system,
                                               LauncherOptions::Language::english,
                                               LauncherOptions::Language::portuguese};
const LauncherOptions::Close closeChoices[] = {LauncherOptions::Close::hideToTray,
                                               LauncherOptions::Close::quit};

} // namespace

int SettingsScreenState::languageIndex() const {
    if (!m_scope)
        return 0;
    const LauncherOptions::Language language = m_scope->container().read(launcherOptionsProvider).language;
    return static_cast<int>(std::find(std::begin(languages), std::end(languages), language) -
                            std::begin(languages));
}

void SettingsScreenState::chooseLanguage(int index) {
    if (!m_scope || index < 0 || index >= static_cast<int>(std::size(languages)))
        return;
    state::Container& container = m_scope->container();
    const LauncherOptions::Language language = languages[index];
    detach(container.notifier(launcherOptionsProvider).chooseLanguage(language),
           u"storing the interface language"_s);
    // Every text of the window, and the catalogue, follow the language cell at once.
    const QString code = LauncherOptions::languageCode(language, LocaleResolution::platformLocale());
    if (code != container.read(languageCodeProvider))
        container.set(languageCodeProvider, code);
}

int SettingsScreenState::closeIndex() const {
    if (!m_scope)
        return 1;
    const LauncherOptions::Close close = m_scope->container().read(launcherOptionsProvider).close;
    return close == LauncherOptions::Close::hideToTray ? 0 : 1;
}

bool SettingsScreenState::trayAvailable() const {
    return m_scope && m_scope->container().read(trayAvailableProvider);
}

void SettingsScreenState::chooseClose(int index) {
    if (!m_scope || index < 0 || index >= static_cast<int>(std::size(closeChoices)))
        return;
    detach(m_scope->container().notifier(launcherOptionsProvider).chooseClose(closeChoices[index]),
           u"storing what closing the window does"_s);
}

QCoro::Task<> SettingsScreenState::readAutostart() {
    const std::weak_ptr<bool> alive = m_alive;
    const AutostartEntry entry(AutostartEntry::launcherExecutable());
    QCoro::Task<bool> reading = entry.isEnabled();
    const bool enabled = co_await reading;
    if (!alive.lock())
        co_return;
    m_startsWithSystem = enabled;
    Q_EMIT changed();
}

void SettingsScreenState::setStartsWithSystem(bool enabled) {
    if (m_autostartBusy)
        return;
    detach(writeAutostart(enabled), u"changing whether the launcher starts with the system"_s);
}

QCoro::Task<> SettingsScreenState::writeAutostart(bool enabled) {
    const std::weak_ptr<bool> alive = m_alive;
    m_autostartBusy = true;
    Q_EMIT changed();
    AutostartEntry entry(AutostartEntry::launcherExecutable());
    QCoro::Task<bool> writing = entry.setEnabled(enabled);
    const bool done = co_await writing;
    // The switch shows what the system holds now, whatever was asked.
    QCoro::Task<bool> reading = entry.isEnabled();
    const bool now = co_await reading;
    if (!alive.lock())
        co_return;
    m_autostartBusy = false;
    m_startsWithSystem = now;
    Q_EMIT changed();
    if (!done && m_scope)
        showSnackBar(lookupAppLocalizations(languageCode()).startWithSystemFailed(), true);
}

// --- Image cache ----------------------------------------------------------------------------------

void SettingsScreenState::countImageCache() {
    detach(countImageCacheNow(), u"counting the image cache"_s);
}

QCoro::Task<> SettingsScreenState::countImageCacheNow() {
    const std::weak_ptr<bool> alive = m_alive;
    const int count = ++m_cacheCount;
    m_imageCacheBytes = -1;
    Q_EMIT changed();
    QCoro::Task<qint64> counting = ImageCache::size();
    const qint64 bytes = co_await counting;
    if (!alive.lock() || count != m_cacheCount)
        co_return;
    m_imageCacheBytes = bytes;
    Q_EMIT changed();
}

void SettingsScreenState::confirmClearImageCache() {
    detach(clearImageCache(), u"clearing the image cache"_s);
}

QCoro::Task<> SettingsScreenState::clearImageCache() {
    if (m_clearingImageCache)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    m_clearingImageCache = true;
    const int count = ++m_cacheCount;
    m_imageCacheBytes = -1;
    Q_EMIT changed();
    QCoro::Task<qint64> clearing = ImageCache::clear();
    const qint64 left = co_await clearing;
    if (!alive.lock())
        co_return;
    m_clearingImageCache = false;
    if (count == m_cacheCount)
        m_imageCacheBytes = left;
    Q_EMIT changed();
    showSnackBar(lookupAppLocalizations(languageCode()).imageCacheCleared());
}

// --- About ----------------------------------------------------------------------------------------

QString SettingsScreenState::imageCacheText() const {
    const AppLocalizations& texts = lookupAppLocalizations(languageCode());
    if (m_imageCacheBytes < 0)
        return texts.calculating();
    return texts.imageCacheSize(texts.storageSize(m_imageCacheBytes));
}

QString SettingsScreenState::versionText() const {
    return lookupAppLocalizations(languageCode()).launcherVersion(BuildSettings::applicationVersion());
}

QString SettingsScreenState::channelText() const {
    return lookupAppLocalizations(languageCode()).updateChannel(BuildSettings::updateChannel());
}

QString SettingsScreenState::updateText() const {
    const AppLocalizations& texts = lookupAppLocalizations(languageCode());
    switch (static_cast<UpdateStatus::State>(updateState())) {
    case UpdateStatus::State::checking:
        return texts.updateChecking();
    case UpdateStatus::State::upToDate:
        return texts.updateUpToDate();
    case UpdateStatus::State::updateAvailable:
        return texts.launcherUpdateAvailable(latestVersion());
    case UpdateStatus::State::failed:
        return texts.updateCheckFailed();
    case UpdateStatus::State::notChecked:
        break;
    }
    return texts.updateNotChecked();
}

int SettingsScreenState::updateState() const {
    return m_scope ? static_cast<int>(m_scope->container().read(updateStatusProvider).state) : 0;
}

QString SettingsScreenState::latestVersion() const {
    return m_scope ? m_scope->container().read(updateStatusProvider).latestVersion : QString();
}

QString SettingsScreenState::updateError() const {
    return m_scope ? m_scope->container().read(updateStatusProvider).error : QString();
}

void SettingsScreenState::startUpdateCheck() {
    detach(checkForUpdates(), u"checking for updates"_s);
}

QCoro::Task<> SettingsScreenState::checkForUpdates() {
    if (!m_scope || m_scope->container().read(updateStatusProvider).state == UpdateStatus::State::checking)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    state::Container& container = m_scope->container();
    container.set(updateStatusProvider, UpdateStatus{UpdateStatus::State::checking, {}, {}});
    m_checkingUpdates = true;
    const UpdateCheck::Source source = container.read(updateSourceProvider);
    UpdateStatus status;
    try {
        QCoro::Task<UpdateCheck::Result> checking = UpdateCheck::check(source);
        const UpdateCheck::Result result = co_await checking;
        status.state =
            result.updateAvailable ? UpdateStatus::State::updateAvailable : UpdateStatus::State::upToDate;
        status.latestVersion = result.latestVersion;
    } catch (...) {
        status.state = UpdateStatus::State::failed;
        status.error = errorText(std::current_exception());
    }
    if (!alive.lock())
        co_return;
    m_checkingUpdates = false;
    if (m_scope)
        m_scope->container().set(updateStatusProvider, status);
}

void SettingsScreenState::updateProgress() {
    const MoveProgress progress = m_scope->container().read(moveProgressProvider);
    const AppLocalizations& texts = lookupAppLocalizations(languageCode());
    m_gameLine = progress.totalGames < 1
                     ? texts.calculating()
                     : texts.movingGame(progress.currentGameIndex, progress.currentGame, progress.totalGames);
    m_fileLine = progress.currentFile.isEmpty() ? QString() : texts.movingFile(progress.currentFile);
    m_fileProgress = progress.fileProgress;
    m_percentText = QString::number(progress.fileProgress * 100.0, 'f', 1) + u'%';
    m_preparing = progress.currentFile.isEmpty() && progress.totalGames > 0;
    Q_EMIT changed();
}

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
    const std::shared_ptr<SettingsNotifier> notifier =
        settingsNotifierProvider.element(container).notifierPointer();
    QCoro::Task<std::optional<QString>> moving = notifier->updateInstallationPath(path);
    const std::optional<QString> failure = co_await moving;
    if (!alive.lock() || !m_scope)
        co_return;
    if (!failure) {
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::installationPathChanged,
                  {{u"new_path"_s, path}});
        showSnackBar(lookupAppLocalizations(languageCode()).gameInstallationFolder());
    } else {
        showSnackBar(*failure, true);
    }
}

void SettingsScreenState::handleTitleClick() {
    if (!m_scope)
        return;
    const QDateTime now = m_now();
    // The gap in whole seconds: 2.9 s keeps the streak, 3 s ends it.
    if (m_lastTap.msecsTo(now) / 1000 > 2)
        m_tapCount = 0;
    m_lastTap = now;
    ++m_tapCount;

    const AppLocalizations& texts = lookupAppLocalizations(languageCode());
    if (m_tapCount >= 10) {
        m_tapCount = 0;
        state::Container& container = m_scope->container();
        const bool enabled = container.notifier(secretModeProvider).toggleSecretMode();
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::secretModeToggled,
                  {{u"enabled"_s, enabled}});
        if (enabled)
            showSnackBar(texts.secretModeEnabled());
        else
            showSnackBar(texts.secretModeDisabled(), true);
    } else if (m_tapCount > 5) {
        if (m_shown)
            m_scope->messages()->show(texts.clicksRemaining(10 - m_tapCount),
                                      TransientMessages::Kind::Neutral, countdownMs);
    }
}

void SettingsScreenState::firstFrameDrawn() {
    if (m_viewReported || !m_scope)
        return;
    m_viewReported = true;
    const std::shared_ptr<AnalyticsService> analytics = m_scope->container().read(analyticsServiceProvider);
    detach(analytics->trackView(AnalyticsEvents::settingsScreen), u"the settings screen's view event"_s,
           analytics);
}

void SettingsScreenState::showSnackBar(const QString& message, bool isError) {
    if (!m_shown || !m_scope)
        return;
    if (isError)
        m_scope->messages()->showError(message);
    else
        m_scope->messages()->showSuccess(message);
}
