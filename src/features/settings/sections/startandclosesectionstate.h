#pragma once

#include "ui/scopedviewstate.h"

#include "state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

// The settings page's section on starting and closing: whether the system starts the launcher at
// log-in (as read back from the system, never assumed) and what closing the window does.
class StartAndCloseSectionState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    // False until the system's state was read.
    Q_PROPERTY(bool startsWithSystem READ startsWithSystem NOTIFY changed)
    Q_PROPERTY(bool autostartBusy READ autostartBusy NOTIFY changed)
    // 0 hide to the tray, 1 quit.
    Q_PROPERTY(int closeIndex READ closeIndex NOTIFY changed)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY changed)

public:
    using ScopedViewState::ScopedViewState;
    ~StartAndCloseSectionState() override;

    bool startsWithSystem() const { return m_startsWithSystem; }
    bool autostartBusy() const { return m_autostartBusy; }
    int closeIndex() const;
    bool trayAvailable() const;

    // Turns starting with the system on or off; the switch then shows what the system reads back.
    Q_INVOKABLE void setStartsWithSystem(bool enabled);
    Q_INVOKABLE void chooseClose(int index);

Q_SIGNALS:
    void changed();

private:
    void start() override;
    QCoro::Task<> readAutostart();
    QCoro::Task<> writeAutostart(bool enabled);

    bool m_started = false;
    bool m_startsWithSystem = false;
    bool m_autostartBusy = false;
    std::vector<state::Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
