#include "features/home/providers/playtimenotifier.h"

#include "core/services/playtimetracker.h"
#include "core/services/playtimetrackerprovider.h"

PlaytimeNotifier::PlaytimeNotifier(std::shared_ptr<PlaytimeTracker> tracker, QString gameId)
    : state::Notifier<GamePlaytimeState>(GamePlaytimeState{})
    , _tracker(std::move(tracker))
    , _gameId(std::move(gameId)) {
    _initialize();
}

PlaytimeNotifier::~PlaytimeNotifier() {
    *_alive = false;
    dispose();
}

void PlaytimeNotifier::_initialize() {
    setState(GamePlaytimeState{_tracker->getRecord(_gameId), false, std::nullopt});
    _recordSubscription = _tracker->recordChanges().listen(&_context, [this](const QString& id) {
        if (id == _gameId)
            _updateState();
    });
    _startedSubscription = _tracker->gameStarted().listen(&_context, [this](const QString& id) {
        if (id == _gameId)
            setState(GamePlaytimeState{_tracker->getRecord(_gameId), true, 0});
    });
    _startPolling();
}

void PlaytimeNotifier::_startPolling() {
    _pollTimer = std::make_unique<QTimer>();
    _pollTimer->setInterval(pollIntervalMs);
    QObject::connect(_pollTimer.get(), &QTimer::timeout, &_context, [this] {
        const bool running = _tracker->isGameRunning(_gameId);
        const std::optional<qint64> seconds = _tracker->getActiveSessionSeconds(_gameId);
        if (running == state().isRunning && seconds == state().activeSessionSeconds)
            return;
        setState(GamePlaytimeState{_tracker->getRecord(_gameId), running, seconds});
    });
    _pollTimer->start();
}

void PlaytimeNotifier::_updateState() {
    setState(
        GamePlaytimeState{_tracker->getRecord(_gameId), state().isRunning, state().activeSessionSeconds});
}

QCoro::Task<bool> PlaytimeNotifier::killGame() {
    const std::weak_ptr<bool> alive = _alive;
    const std::shared_ptr<PlaytimeTracker> tracker = _tracker;
    const QString id = _gameId;
    QCoro::Task<bool> killing = tracker->killGame(id);
    const bool killed = co_await killing;
    if (alive.lock() && !_disposed) {
        if (killed)
            setState(GamePlaytimeState{tracker->getRecord(id), false, std::nullopt});
        else
            setState(GamePlaytimeState{tracker->getRecord(id), tracker->isGameRunning(id),
                                       tracker->getActiveSessionSeconds(id)});
    }
    co_return killed;
}

void PlaytimeNotifier::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    if (_pollTimer)
        _pollTimer->stop();
    _pollTimer.reset();
    QObject::disconnect(_recordSubscription);
    QObject::disconnect(_startedSubscription);
}

const PlaytimeFamily playtimeProvider{
    QStringLiteral("playtimeProvider"), [](state::Ref& ref, const QString& id) {
        const std::shared_ptr<PlaytimeTracker> tracker = ref.watch(playtimeTrackerProvider);
        auto notifier = std::make_shared<PlaytimeNotifier>(tracker, id);
        ref.onDispose([weak = std::weak_ptr<PlaytimeNotifier>(notifier)] {
            if (const auto held = weak.lock())
                held->dispose();
        });
        return notifier;
    }};
