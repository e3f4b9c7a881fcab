#include "app/startup.h"

#include "app/appproviders.h"
#include "app/approot.h"
#include "app/focusrequestqueue.h"
#include "app/framereport.h"
#include "base/buildsettings.h"
#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/catalogue/isodatetime.h"
#include "core/di/servicelocator.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/installnotifications.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/network/cachingnetworkaccessmanagerfactory.h"
#include "core/providers/gamedownloadnotifier.h"
#include "core/providers/installationproviders.h"
#include "core/providers/launcheroptionsnotifier.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/providers/updateproviders.h"
#include "core/services/settingsservice.h"
#include "core/services/trayservice.h"
#include "l10n/localeresolution.h"
#include "platform/filesharedpreferences.h"
#include "platform/filewritequeue.h"
#include "platform/preferencekeys.h"
#include "platform/quickwindowmanager.h"
#include "platform/singleinstance.h"
#include "platform/systemtrayhandle.h"
#include "platform/updater.h"
#include "platform/updateresult.h"
#include "platform/urlschemeregistrar.h"
#include "platform/windowplacement.h"
#include "platform/windowplacementrecorder.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/interfacelanguage.h"
#include "ui/texts.h"
#include "ui/transientmessages.h"
#include "ui/viewimportpath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <sodium.h>

#include <clocale>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<> applyDownloadSpeedLimit(std::shared_ptr<SettingsService> settings,
                                      std::shared_ptr<GameInstallationService> installation) {
    QCoro::Task<qint64> reading = settings->getDownloadSpeedLimit();
    const qint64 limit = co_await reading;
    installation->setDownloadSpeedLimit(limit);
}

} // namespace

namespace {

const std::pair<const char16_t*, const char16_t*> installerHooks[] = {
    {u"--veloapp-install", u"Install"},
    {u"--veloapp-updated", u"Update"},
    {u"--veloapp-obsolete", u"Obsolete"},
    {u"--veloapp-uninstall", u"Uninstall"},
};

// A click on the message about an installation selects its game and brings the window back.
QCoro::Task<> showGameWindow(state::Container* container, QuickWindowManager* window, QString gameId) {
    try {
        QCoro::Task<QList<Game>> loading = container->future(gamesProvider);
        const QList<Game> games = co_await loading;
        for (const Game& game : games)
            if (game.id() == gameId)
                container->set(selectedGameProvider, std::optional<Game>(game));
        QCoro::Task<> showing = window->show();
        co_await showing;
        QCoro::Task<> focusing = window->focus();
        co_await focusing;
    } catch (...) {
        debugPrint(u"Could not show the game %1: %2"_s.arg(gameId, errorText(std::current_exception())));
    }
}

// The end of an installation is told only when the window is hidden or another one is active.
void attachInstallNotifications(state::Container& container, QuickWindowManager& window) {
    container.read(installNotificationsProvider)
        ->attachWindow([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                       [container = &container, window = &window](QString gameId) {
                           showGameWindow(container, window, std::move(gameId));
                       });
}

} // namespace

Startup::Startup(QStringList args)
    : m_args(std::move(args)) {}

Startup::~Startup() {
    // The views go before the objects they point at.
    m_placementRecorder.reset();
    m_focusRequests.reset();
    m_language.reset();
    m_engine.reset();
    m_root.reset();
}

std::optional<QString> Startup::installerHookAction(const QStringList& args) {
    for (const QString& arg : args) {
        for (const auto& [argument, action] : installerHooks) {
            if (arg == QStringView(argument))
                return QString::fromUtf16(action);
        }
    }
    return std::nullopt;
}

QCoro::Task<> Startup::sendStartupAnalytics(state::Container& container) {
    const std::shared_ptr<AnalyticsService> analytics = container.read(analyticsServiceProvider);
#ifdef Q_OS_WIN
    const QString platform = u"windows"_s;
#else
    const QString platform = QSysInfo::kernelType();
#endif
    const QString timestamp = IsoDateTime::formatLocal(std::chrono::system_clock::now());
    QCoro::Task<> sending =
        sendEvent(analytics, AnalyticsEvents::appOpen,
                  {{AnalyticsKeys::platform, platform}, {AnalyticsKeys::timestamp, timestamp}});
    co_await sending;
}

QCoro::Task<> Startup::run() {
    logStart();
    useCNumericLocale();
    initialiseUpdateFramework();
    prepareServiceLocator();
    QCoro::Task<std::shared_ptr<PlaytimeTracker>> loading = loadPlaytimeRecords();
    const std::shared_ptr<PlaytimeTracker> tracker = co_await loading;
    QCoro::Task<LauncherOptions::Language> choosing = storedLanguage();
    const LauncherOptions::Language language = co_await choosing;
    createStateContainer(tracker, language);
    QCoro::Task<std::shared_ptr<AnalyticsService>> initialising = startAnalytics();
    const std::shared_ptr<AnalyticsService> analytics = co_await initialising;

    // The steps that may end this process come before anything the player would see.
    QCoro::Task<bool> reportingHook = endAsInstallerHook(analytics);
    const bool wasHook = co_await reportingHook;
    if (wasHook)
        co_return;
    QCoro::Task<bool> updating = restartIntoUpdate(analytics);
    const bool restarting = co_await updating;
    if (restarting)
        co_return;
    createWindowManager();
    QCoro::Task<bool> asking = becomeFirstInstance(analytics);
    const bool first = co_await asking;
    if (!first)
        co_return;

    recoverGamesFolder();
    QCoro::Task<> placing = showWindowWhenReady();
    co_await placing;
    const auto trayHandle = std::make_shared<SystemTrayHandle>();
    QCoro::Task<> creatingTray = createTray(trayHandle);
    co_await creatingTray;
    attachNotifications(trayHandle);
    // Qt carries the date formats of every locale, so there is nothing to load for them here.
    sendStartupAnalytics(*m_container);

    createApplicationRoot();
    QQuickWindow* window = loadInterface();
    if (!window) {
        debugPrint(u"Could not create the main window."_s);
        QCoreApplication::exit(1);
        co_return;
    }
    connectWindow(*window);
}

void Startup::logStart() const {
    debugPrint(u"--- APP STARTING ---"_s);
    debugPrint(u"Args: [%1]"_s.arg(m_args.join(u", "_s)));
}

void Startup::useCNumericLocale() {
    // The toolkit exists (main made it) and may have set the system's number format; the video
    // library needs the "C" numeric locale.
    std::setlocale(LC_NUMERIC, "C");
}

void Startup::initialiseUpdateFramework() {
    debugPrint(u"Starting the updater..."_s);
    try {
        // The update framework's native part: the signature library it verifies packages with.
        if (sodium_init() < 0)
            throw Exception(u"a biblioteca de assinaturas não pôde ser iniciada"_s);
        debugPrint(u"The updater started."_s);
    } catch (...) {
        // Without it only updates fail; the launcher itself still starts.
        debugPrint(u"Could not start the updater: %1"_s.arg(errorText(std::current_exception())));
    }
}

void Startup::prepareServiceLocator() {
    debugPrint(u"Configurando Service Locator..."_s);
    setupServiceLocator();
    debugPrint(u"Service Locator pronto."_s);
}

QCoro::Task<std::shared_ptr<PlaytimeTracker>> Startup::loadPlaytimeRecords() {
    // The records are read before the state exists, so that every cell sees them complete.
    auto tracker = std::make_shared<PlaytimeTracker>();
    QCoro::Task<> loading = tracker->loadAll();
    co_await loading;
    co_return tracker;
}

QCoro::Task<LauncherOptions::Language> Startup::storedLanguage() {
    try {
        QCoro::Task<std::shared_ptr<SharedPreferences>> opening = openSharedPreferences();
        const std::shared_ptr<SharedPreferences> preferences = co_await opening;
        co_return LauncherOptionsNotifier::read(*preferences).language;
    } catch (...) {
        // An unreadable store leaves the choice to the system, as before any choice was made.
        debugPrint(u"Could not read the interface language: %1"_s.arg(errorText(std::current_exception())));
    }
    co_return LauncherOptions::Language::system;
}

void Startup::createStateContainer(std::shared_ptr<PlaytimeTracker> tracker,
                                   LauncherOptions::Language language) {
    // The interface language is settled before the first cell reads it.
    const QString languageCode = LauncherOptions::languageCode(language, LocaleResolution::platformLocale());
    debugPrint(u"Interface language: %1"_s.arg(languageCode));
    m_container = std::make_unique<state::Container>(std::vector<state::Override>{
        initialArgsProvider.overrideWithValue(m_args),
        playtimeTrackerProvider.overrideWithValue(tracker),
        languageCodeProvider.overrideWithValue(languageCode),
    });
}

QCoro::Task<std::shared_ptr<AnalyticsService>> Startup::startAnalytics() {
    // Every later step may report; the service is ready before the first of them.
    const std::shared_ptr<AnalyticsService> analytics = m_container->read(analyticsServiceProvider);
    QCoro::Task<> initialising = analytics->init();
    co_await initialising;
    co_return analytics;
}

QCoro::Task<bool> Startup::endAsInstallerHook(std::shared_ptr<AnalyticsService> analytics) {
    const std::optional<QString> action = installerHookAction(m_args);
    if (!action)
        co_return false;
    // The installer waits for this process: it only reports what it was called for and ends.
    try {
        QCoro::Task<> sending =
            analytics->trackEvent(AnalyticsEvents::updaterAction, {{AnalyticsKeys::action, *action}});
        co_await sending;
    } catch (...) {
    }
    QCoreApplication::exit(0);
    co_return true;
}

QCoro::Task<bool> Startup::restartIntoUpdate(std::shared_ptr<AnalyticsService> analytics) {
    // Start-up waits for the check about a second at most; its failure reports go on without
    // waiting. The updater lives as long as the program: a check that missed the start deadline
    // goes on in the background, and a version it installs starts at the next launch.
    m_updater = std::make_unique<Updater>(Updater::Config::forRunningApplication());
    try {
        QCoro::Task<UpdateResult> updating = m_updater->checkAndApply(Updater::defaultFeedUrl(), m_args);
        const UpdateResult result = co_await updating;
        if (result.outcome == UpdateResult::Outcome::Restarting) {
            QCoreApplication::exit(0);
            co_return true;
        }
        // The settings page's About section shows what this check found.
        UpdateStatus status;
        status.state = UpdateStatus::State::upToDate;
        status.latestVersion = result.latestVersion;
        m_container->set(updateStatusProvider, status);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        analytics->log(u"Falha ao verificar ou aplicar atualização: %1"_s.arg(errorText(failure)));
        reportFailure(analytics, failure, {{AnalyticsKeys::context, u"velopack_update_failed"_s}});
    }
    co_return false;
}

void Startup::createWindowManager() {
    // The window may not be closed by its close button: closing hides it while a task runs.
    m_windowManager = std::make_unique<QuickWindowManager>();
    m_windowManager->ensureInitialized();
    m_windowManager->setPreventClose(true);
}

QCoro::Task<bool> Startup::becomeFirstInstance(std::shared_ptr<AnalyticsService> analytics) {
    m_singleInstance = std::make_unique<SingleInstance>();
    QCoro::Task<bool> asking = m_singleInstance->isFirstInstance();
    const bool first = co_await asking;
    if (!first) {
        analytics->log(u"App já está rodando. Enviando argumentos e focando."_s);
        QVariantMap metadata{{u"args"_s, m_args}};
        try {
            QCoro::Task<> sending = m_singleInstance->sendFocusRequest(metadata);
            co_await sending;
        } catch (...) {
            // The running instance did not take the arguments (a link among them would be lost):
            // said here, and the exit code tells whoever started this process.
            debugPrint(u"Could not send the arguments to the running instance: %1"_s.arg(
                errorText(std::current_exception())));
            QCoreApplication::exit(1);
            co_return false;
        }
        QCoreApplication::exit(0);
        co_return false;
    }

    // Links handed over from here on are kept until the application root can take them.
    m_focusRequests = std::make_unique<FocusRequestQueue>(*m_singleInstance);
    analytics->log(u"Primeira instância iniciando..."_s);
    co_return true;
}

void Startup::recoverGamesFolder() {
    // Not waited for here: every status and task waits for it, and the window need not.
    const std::shared_ptr<GameInstallationService> installation =
        m_container->read(gameInstallationServiceProvider);
    detach(installation->recoverGamesFolder(), u"recovering the games folder"_s, installation);
    // The stored speed limit holds before any download starts, and downloads paused or queued
    // before the last end show again, and the queue goes on.
    detach(applyDownloadSpeedLimit(m_container->read(settingsServiceProvider), installation),
           u"applying the download speed limit"_s);
    detach(m_container->notifier(gameDownloadProvider).restore(), u"restoring paused and queued downloads"_s);
}

QCoro::Task<> Startup::showWindowWhenReady() {
    // The window is shown once it exists; start-up goes on at once (the preference store is open
    // already: the playtime records came from it).
    const QScreen* screen = QGuiApplication::primaryScreen();
    WindowManager::Options options =
        screen ? WindowManager::firstWindowOptions(screen->availableGeometry(), screen->geometry())
               : WindowManager::firstWindowOptions(std::nullopt, QRect(0, 0, 1280, 720));
    QList<QRect> areas;
    for (const QScreen* each : QGuiApplication::screens())
        areas.append(each->availableGeometry().isEmpty() ? each->geometry() : each->availableGeometry());
    QCoro::Task<std::shared_ptr<SharedPreferences>> opening = openSharedPreferences();
    const std::shared_ptr<SharedPreferences> preferences = co_await opening;
    const std::optional<QString> stored = preferences->getString(PreferenceKeys::windowPlacement);
    options.placement = WindowPlacement::fitting(stored ? WindowPlacement::fromText(*stored) : std::nullopt,
                                                 areas, options.minimumSize);
    m_placementGiven = options.placement;
    QuickWindowManager* windowManager = m_windowManager.get();
    windowManager->waitUntilReadyToShow(options, [windowManager] {
        [](QuickWindowManager* manager) -> QCoro::Task<> {
            QCoro::Task<> showing = manager->show();
            co_await showing;
            QCoro::Task<> focusing = manager->focus();
            co_await focusing;
        }(windowManager);
    });
}

QCoro::Task<> Startup::createTray(std::shared_ptr<SystemTrayHandle> trayHandle) {
    // A desktop without a tray still runs the launcher, only without the icon.
    try {
        m_tray = std::make_unique<TrayService>(trayHandle, *m_windowManager);
        QCoro::Task<> creating = m_tray->init();
        co_await creating;
    } catch (...) {
        m_tray.reset();
        debugPrint(u"Failed to initialize system tray: %1"_s.arg(errorText(std::current_exception())));
    }
    // Closing can hide the window only where the icon can bring it back.
    m_container->set(trayAvailableProvider, m_tray != nullptr);
}

void Startup::attachNotifications(const std::shared_ptr<SystemTrayHandle>& trayHandle) {
    attachInstallNotifications(*m_container, *m_windowManager);
    if (!m_tray)
        return;
    // With a tray icon the end of an installation is told at the icon.
    const std::shared_ptr<InstallNotifications> notifications =
        m_container->read(installNotificationsProvider);
    notifications->attachTray([trayHandle](const QString& title, const QString& body) {
        return trayHandle->showMessage(title, body);
    });
    QObject::connect(trayHandle.get(), &TrayHandle::messageClicked, notifications.get(),
                     &InstallNotifications::trayMessageClicked);
}

QCoro::Task<> Startup::registerUrlScheme() {
    // Links of the launcher's own scheme open this program, wherever it was installed.
    QCoro::Task<bool> registering =
        UrlSchemeRegistrar::registerScheme(u"pavlora"_s, QCoreApplication::applicationFilePath());
    co_await registering;
}

void Startup::createApplicationRoot() {
    m_messages = std::make_unique<TransientMessages>();
    m_scope = std::make_unique<AppScope>(*m_container, *m_messages, m_windowManager.get());
    m_root = std::make_unique<AppRoot>(*m_container, *m_windowManager, *m_messages);
    m_root->start();
}

QQuickWindow* Startup::loadInterface() {
    m_engine = std::make_unique<QQmlApplicationEngine>();
    addViewImportPath(*m_engine);
    CachingNetworkAccessManagerFactory::install(*m_engine);
    AppScope::install(*m_engine, *m_scope);
    // The texts follow the interface language at once, the toolkit's own (its dialogs) too.
    m_language = std::make_unique<InterfaceLanguage>(*m_container, *m_scope->texts(), *m_engine);
    m_engine->load(QUrl(u"qrc:/Pavlora/Main.qml"_s));
    return m_engine->rootObjects().isEmpty() ? nullptr
                                             : qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
}

void Startup::connectWindow(QQuickWindow& window) {
    if (FrameReport::enabled())
        new FrameReport(window);
    m_windowManager->setWindow(&window);
    m_placementRecorder =
        std::make_unique<WindowPlacementRecorder>(window, openSharedPreferences, m_placementGiven);
    // Links that later starts handed over meanwhile are handled now, in the order they came.
    AppRoot* root = m_root.get();
    m_focusRequests->deliverTo([root](const QVariantMap& metadata) { root->onFocusRequest(metadata); });
    // This process's own arguments are handled once the first frame is drawn.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, root, [root] { root->processInitialArguments(); },
        Qt::SingleShotConnection);
    // Registering the scheme may start the desktop's tools: it waits until the window is drawn.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, root,
        [] { detach(registerUrlScheme(), u"registering the URL scheme"_s); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void Startup::shutDown() {
    if (m_root) {
        // The open playtime sessions are stored before the process ends.
        bool done = false;
        [](AppRoot* root, bool& finished) -> QCoro::Task<> {
            try {
                QCoro::Task<> disposing = root->dispose();
                co_await disposing;
            } catch (...) {
            }
            finished = true;
        }(m_root.get(), done);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(10);
        if (!done)
            loop.exec();
    }
    if (m_placementRecorder)
        m_placementRecorder->storeNow();
    // Whatever was asked to be stored is on disk before the process ends, on every way out.
    FileWriteQueue::finishAll();
}
