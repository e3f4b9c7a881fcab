#include "ui/eventloopviewtimer.h"

EventLoopViewTimer::EventLoopViewTimer() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // A callback may stop or restart the timer; it runs on a copy.
        const std::function<void()> callback = m_callback;
        if (callback)
            callback();
    });
}

void EventLoopViewTimer::start(std::chrono::milliseconds interval, bool repeating,
                               std::function<void()> callback) {
    m_callback = std::move(callback);
    m_timer.setSingleShot(!repeating);
    m_timer.start(interval);
}

ViewTimer::Factory EventLoopViewTimer::factory() {
    return [] { return std::make_unique<EventLoopViewTimer>(); };
}
