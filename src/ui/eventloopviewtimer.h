/*
 * Runs one stored callback from a single QTimer, so each start replaces the interval and callback
 * of the one before.
 */
#pragma once

#include "ui/viewtimer.h"

#include <QTimer>

// A view timer on the event loop's QTimer.
class EventLoopViewTimer : public ViewTimer {
public:
    EventLoopViewTimer();
    void start(std::chrono::milliseconds interval, bool repeating, std::function<void()> callback) override;
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    // Negative once the timer has stopped, so check isActive() first.
    std::chrono::milliseconds remaining() const override { return m_timer.remainingTimeAsDuration(); }

    static ViewTimer::Factory factory();

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};
