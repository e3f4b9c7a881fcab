#include "features/home/providers/playtimenotifier.h"

#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"

using namespace Qt::StringLiterals;

PlaytimeNotifier::PlaytimeNotifier(std::shared_ptr<PlaytimeTracker> tracker, QString gameId)
    : state::Notifier<GamePlaytimeState>(GamePlaytimeState{})
    , m_tracker(std::move(tracker))
    , m_gameId(std::move(gameId)) {
    initialize();
}

PlaytimeNotifier::~PlaytimeNotifier() {
    *m_alive = false;
    dispose();
}

void PlaytimeNotifier::initialize() {
    replaceState(GamePlaytimeState{m_tracker->getRecord(m_gameId), false, std::nullopt});
    m_recordSubscription = m_tracker->recordChanges().listen(&m_context, [this](const QString& id) {
        if (id == m_gameId)
            updateState();
    });
    m_startedSubscription = m_tracker->gameStarted().listen(&m_context, [this](const QString& id) {
        if (id == m_gameId)
            replaceState(GamePlaytimeState{m_tracker->getRecord(m_gameId), true, 0});
    });
    startPolling();
}

void PlaytimeNotifier::startPolling() {
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(pollIntervalMs);
    QObject::connect(m_pollTimer.get(), &QTimer::timeout, &m_context, [this] {
        const bool running = m_tracker->isGameRunning(m_gameId);
        const std::optional<qint64> seconds = m_tracker->getActiveSessionSeconds(m_gameId);
        if (running == state().isRunning && seconds == state().activeSessionSeconds)
            return;
        replaceState(GamePlaytimeState{m_tracker->getRecord(m_gameId), running, seconds});
    });
    m_pollTimer->start();
}

void PlaytimeNotifier::updateState() {
    replaceState(
        GamePlaytimeState{m_tracker->getRecord(m_gameId), state().isRunning, state().activeSessionSeconds});
}

QCoro::Task<bool> PlaytimeNotifier::killGame() {
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<PlaytimeTracker> tracker = m_tracker;
    const QString id = m_gameId;
    QCoro::Task<bool> killing = tracker->killGame(id);
    const bool killed = co_await killing;
    if (alive.lock() && !m_disposed) {
        if (killed)
            replaceState(GamePlaytimeState{tracker->getRecord(id), false, std::nullopt});
        else
            replaceState(GamePlaytimeState{tracker->getRecord(id), tracker->isGameRunning(id),
                                           tracker->getActiveSessionSeconds(id)});
    }
    co_return killed;
}

void PlaytimeNotifier::dispose() {
    // A second call returns here, so the provider's callback and the destructor can both dispose
    // in either order.
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_pollTimer)
        m_pollTimer->stop();
    m_pollTimer.reset();
    QObject::disconnect(m_recordSubscription);
    QObject::disconnect(m_startedSubscription);
}

const PlaytimeFamily playtimeProvider{u"playtimeProvider"_s, [](state::Ref& ref, const QString& id) {
                                          const std::shared_ptr<PlaytimeTracker> tracker =
                                              ref.watch(playtimeTrackerProvider);
                                          auto notifier = std::make_shared<PlaytimeNotifier>(tracker, id);
                                          // The callback holds the notifier weakly, so registering
                                          // it does not prolong the notifier's life.
                                          ref.onDispose([weak = std::weak_ptr<PlaytimeNotifier>(notifier)] {
                                              if (const auto held = weak.lock())
                                                  held->dispose();
                                          });
                                          return notifier;
                                      }};
