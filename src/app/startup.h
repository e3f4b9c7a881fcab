#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "state/container.h"
class QQmlApplicationEngine;
class QuickWindowManager;
class MyAppState;
class TransientMessages;
class AppScope;
class SingleInstance;
class TrayService;
class Updater;
class FocusRequestQueue;
class ToolkitTranslations;

// The program's start: the nineteen steps from the first debug line to the running application
// root, in their order. A process ends during start-up as an installer hook call, as a second
// instance (both with exit code 0; 1 when the running instance did not take the arguments) or by
// restarting into a new release; otherwise it becomes the first instance.
class Startup {
public:
    explicit Startup(QStringList args);
    ~Startup();

    // Runs the steps; the returned task completes once the application root runs, or after the
    // process was asked to exit (QCoreApplication::exit) with its code.
    QCoro::Task<> run();
    // The application root's disposal, once the event loop has ended.
    void shutDown();

    // The action name of the first installer hook argument: "--veloapp-install" → "Install", ...
    static std::optional<QString> installerHookAction(const QStringList& args);
    // Sends "app_open" with the platform and the local time; nobody waits for it.
    static QCoro::Task<> _sendStartupAnalytics(state::Container& container);

private:
    QStringList m_args;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<TransientMessages> m_messages;
    std::unique_ptr<QuickWindowManager> m_windowManager;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::unique_ptr<FocusRequestQueue> m_focusRequests;
    std::unique_ptr<TrayService> m_tray;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<ToolkitTranslations> m_toolkitTranslations;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<MyAppState> m_root;
    state::Subscription m_languageSubscription;
};
