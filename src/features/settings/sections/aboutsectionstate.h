#pragma once

#include "ui/scopedviewstate.h"

#include "state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

// The settings page's About section: the launcher's version, its update channel, the outcome of
// the last check for updates (the one at start-up or the player's) and "Check for updates", which
// asks the release feed within a deadline.
class AboutSectionState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QString channelText READ channelText NOTIFY changed)
    // 0 not checked, 1 checking, 2 up to date, 3 update available, 4 failed.
    Q_PROPERTY(int updateState READ updateState NOTIFY changed)
    Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
    // The technical text of a failed check, for the smaller line below.
    Q_PROPERTY(QString updateError READ updateError NOTIFY changed)

public:
    using ScopedViewState::ScopedViewState;
    ~AboutSectionState() override;

    QString versionText() const;
    QString channelText() const;
    int updateState() const;
    QString updateText() const;
    QString updateError() const;

    Q_INVOKABLE void startUpdateCheck();
    // Asks the release feed now; completes once the result is shown.
    QCoro::Task<> checkForUpdates();

Q_SIGNALS:
    void changed();

private:
    void start() override;
    QString languageCode() const;

    bool m_started = false;
    bool m_checking = false;
    std::vector<state::Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
