#pragma once

#include "features/home/providers/gameplaytimestate.h"
#include "state/family.h"
#include "state/notifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class PlaytimeTracker;

// Keeps one game's playtime view current: it follows the tracker's record and start events and
// polls the tracker once a second for the running state and the session's seconds.
class PlaytimeNotifier : public state::Notifier<GamePlaytimeState> {
public:
    PlaytimeNotifier(std::shared_ptr<PlaytimeTracker> tracker, QString gameId);
    ~PlaytimeNotifier() override;

    // Stops the game; true when its end was confirmed. A failure of the tracker passes on and the
    // state stays as it was.
    QCoro::Task<bool> killGame();
    // Stops the timer and both subscriptions; no state change follows.
    void dispose();

    void initialize();
    void startPolling();
    void updateState();

    static constexpr int pollIntervalMs = 1000;

private:
    std::shared_ptr<PlaytimeTracker> m_tracker;
    QString m_gameId;
    std::unique_ptr<QTimer> m_pollTimer;
    QMetaObject::Connection m_recordSubscription;
    QMetaObject::Connection m_startedSubscription;
    QObject m_context;
    bool m_disposed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// One holder per game id, created at first use and kept as long as the container.
using PlaytimeFamily = state::Family<state::NotifierProvider<PlaytimeNotifier>, QString>;
extern const PlaytimeFamily playtimeProvider;
