#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "core/providers/launcheroptionsnotifier.h"
#include "platform/windowplacement.h"
#include "state/container.h"
class QQmlApplicationEngine;
class QuickWindowManager;
class AppRoot;
class TransientMessages;
class AppScope;
class SingleInstance;
class TrayService;
class Updater;
class FocusRequestQueue;
class InterfaceLanguage;
class PlaytimeTracker;
class AnalyticsService;
class SystemTrayHandle;
class QQuickWindow;
class WindowPlacementRecorder;

// The program's start: the stages from the first debug line to the running application root, in
// their order. A process ends during start-up as an installer hook call, as a second
// instance (both with exit code 0; 1 when the running instance did not take the arguments) or by
// restarting into a new release; otherwise it becomes the first instance.
class Startup {
public:
    explicit Startup(QStringList args);
    ~Startup();

    // Runs the stages; the returned task completes once the application root runs, or after the
    // process was asked to exit (QCoreApplication::exit) with its code.
    QCoro::Task<> run();
    // The application root's disposal, once the event loop has ended.
    void shutDown();

    // The action name of the first installer hook argument: "--veloapp-install" → "Install", ...
    static std::optional<QString> installerHookAction(const QStringList& args);
    // Sends "app_open" with the platform and the local time; nobody waits for it.
    static QCoro::Task<> sendStartupAnalytics(state::Container& container);

private:
    // The stages of run(), in their order. Those that yield a flag say whether the process ends
    // there (or, for becomeFirstInstance, whether it goes on); they asked for the exit themselves.
    void logStart() const;
    static void useCNumericLocale();
    // Starts the signature library that updates are verified with; a failure only disables updates.
    static void initialiseUpdateFramework();
    static void prepareServiceLocator();
    static QCoro::Task<std::shared_ptr<PlaytimeTracker>> loadPlaytimeRecords();
    // The interface language the player chose on the settings page (System when none or the store
    // cannot be read).
    static QCoro::Task<LauncherOptions::Language> storedLanguage();
    // The state container with the arguments, the playtime records and the interface language.
    void createStateContainer(std::shared_ptr<PlaytimeTracker> tracker, LauncherOptions::Language language);
    QCoro::Task<std::shared_ptr<AnalyticsService>> startAnalytics();
    // Called by the installer with a hook argument: reports the hook and ends with exit code 0.
    QCoro::Task<bool> endAsInstallerHook(std::shared_ptr<AnalyticsService> analytics);
    // Checks for a new release and applies it; ends when the process restarts into it.
    QCoro::Task<bool> restartIntoUpdate(std::shared_ptr<AnalyticsService> analytics);
    void createWindowManager();
    // A second instance hands its arguments to the running one and ends (1 when they were not
    // taken); the first one goes on and keeps the links later starts hand over.
    QCoro::Task<bool> becomeFirstInstance(std::shared_ptr<AnalyticsService> analytics);
    // Puts right, before any status is shown, what an earlier process cut off in the games folder:
    // an interrupted move or installation, and what they left there and in the temporary folder.
    void recoverGamesFolder();
    // Places the window where the player left it when that still fits a screen, otherwise at the
    // first-start size, and shows it once it exists.
    QCoro::Task<> showWindowWhenReady();
    QCoro::Task<> createTray(std::shared_ptr<SystemTrayHandle> trayHandle);
    // Where the end of an installation is told: the desktop's notifications, or the tray icon.
    void attachNotifications(const std::shared_ptr<SystemTrayHandle>& trayHandle);
    static QCoro::Task<> registerUrlScheme();
    void createApplicationRoot();
    // The QML interface with its texts in the current language; its window, none when it failed.
    QQuickWindow* loadInterface();
    // Hands the window to the window manager and the root its pending links and arguments.
    void connectWindow(QQuickWindow& window);

    QStringList m_args;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<TransientMessages> m_messages;
    std::unique_ptr<QuickWindowManager> m_windowManager;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::unique_ptr<FocusRequestQueue> m_focusRequests;
    std::unique_ptr<TrayService> m_tray;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<InterfaceLanguage> m_language;
    std::unique_ptr<AppRoot> m_root;
    // The placement the window was given from the store, and what keeps it stored from then on.
    std::optional<WindowPlacement> m_placementGiven;
    std::unique_ptr<WindowPlacementRecorder> m_placementRecorder;
};
