#pragma once

#include "state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

class TransientMessages;
class WindowManager;

// What the application root does for as long as its window lives: keeps the program alive after a
// close while a download, installation or folder move runs (and ends it when the work is done,
// unless the player took the close back from the shutdown overlay),
// refreshes the catalogue when the window gains the focus, follows the system language, and
// handles links of the program's URL scheme, from its own arguments and from later starts.
class AppRoot : public QObject {
    Q_OBJECT

public:
    AppRoot(state::Container& container, WindowManager& windowManager, TransientMessages& messages,
            QObject* parent = nullptr);
    ~AppRoot() override;

    // Registers for locale changes and window events, reports the "home" view and starts listening
    // to links and to running tasks. Handling of this process's arguments is the caller's to
    // schedule (after the first frame): processInitialArguments().
    void start();
    // Unregisters and completes the open playtime sessions; completes when they are stored.
    QCoro::Task<> dispose();

    void onWindowClose();
    void onWindowFocus();
    QCoro::Task<> bringWindowToFront();
    // The platform's preferred locales (names such as "pt_BR" or "en-GB"), first one first.
    void onLocalesChanged(const QStringList& locales);

    // Links: this process's own arguments, and what another start of the program sent.
    void processInitialArguments();
    void onFocusRequest(const QVariantMap& metadata);
    QCoro::Task<> processProtocolUrl(QUrl uri);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTaskRunningChanged(bool running);
    void onShuttingDownChanged(bool shuttingDown);
    void onProtocolUrl(const std::optional<QUrl>& uri);
    void sendLinkEvent(const QString& text, const QUrl& uri, bool initialLaunch);

    state::Container& m_container;
    WindowManager& m_windowManager;
    TransientMessages& m_messages;
    bool m_closePending = false;
    bool m_taskRunning = false;
    bool m_disposed = false;
    state::Subscription m_protocolSubscription;
    state::Subscription m_taskSubscription;
    state::Subscription m_shutdownSubscription;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
