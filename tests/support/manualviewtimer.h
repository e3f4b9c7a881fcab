#pragma once

#include "ui/viewtimer.h"

#include <QList>

#include <chrono>
#include <functional>
#include <memory>

// View timers that run only when the test says so, for the rules of a view about time: every
// timer made through factory() is kept in the clock, and advance() moves its time on, firing each
// running timer as often as its interval fits, in order of their deadlines.
class ManualViewClock {
public:
    ViewTimer::Factory factory();
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return m_now; }

private:
    class Timer;
    std::chrono::milliseconds m_now{0};
    std::shared_ptr<QList<Timer*>> m_timers = std::make_shared<QList<Timer*>>();
};
