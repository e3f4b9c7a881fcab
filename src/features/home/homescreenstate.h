#pragma once

#include "ui/scopedviewstate.h"

#include "state/container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppScope;

// The home screen's behaviour: what fills the screen (loading, error or the list), the offline
// notice, the version and the shutdown overlay, and the upkeep of the selection when the list
// changes; on focus of the window it refreshes the catalogue and the selected game's status.
class HomeScreenState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
    Q_PROPERTY(bool hasList READ hasList NOTIFY changed)
    Q_PROPERTY(int gameCount READ gameCount NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(bool shuttingDown READ shuttingDown NOTIFY changed)

public:
    explicit HomeScreenState(QObject* parent = nullptr);
    ~HomeScreenState() override;

    bool offline() const { return m_offline; }
    bool loading() const { return m_loading; }
    // The catalogue error's message, without the "Exception: " of its text form (the heading
    // above it says what failed).
    QString errorText() const { return m_errorText; }
    // Whether the catalogue is being requested again after an error, which stays shown meanwhile.
    bool retrying() const { return m_retrying; }
    bool hasList() const { return m_hasList; }
    int gameCount() const { return m_gameCount; }
    QString versionText() const { return m_versionText; }
    bool shuttingDown() const { return m_shuttingDown; }

    // "Try again": the catalogue is requested again.
    Q_INVOKABLE void retry();
    // The shutdown overlay's "Keep the launcher open": the pending close is taken back and the
    // screen, with the work's progress and its cancel, shows again.
    Q_INVOKABLE void keepOpen();
    void onWindowFocus();

Q_SIGNALS:
    void changed();

private:
    void start() override;
    void onFilteredGamesChanged();
    void onSearchQueryChanged();

    bool m_started = false;
    bool m_offline = false;
    bool m_loading = true;
    QString m_errorText;
    bool m_retrying = false;
    bool m_hasList = false;
    int m_gameCount = 0;
    QString m_versionText;
    bool m_shuttingDown = false;
    bool m_searchChanged = false;
    std::vector<state::Subscription> m_subscriptions;
    QMetaObject::Connection m_focusConnection;
};
