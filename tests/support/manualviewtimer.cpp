#include "manualviewtimer.h"

#include <algorithm>

class ManualViewClock::Timer : public ViewTimer {
public:
    Timer(ManualViewClock& clock, std::shared_ptr<QList<Timer*>> timers)
        : m_clock(clock)
        , m_timers(std::move(timers)) {
        m_timers->append(this);
    }
    ~Timer() override { m_timers->removeAll(this); }

    void start(std::chrono::milliseconds interval, bool repeating, std::function<void()> callback) override {
        m_interval = interval;
        m_repeating = repeating;
        m_callback = std::move(callback);
        m_deadline = m_clock.now() + interval;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    std::chrono::milliseconds remaining() const override { return m_deadline - m_clock.now(); }

    std::chrono::milliseconds deadline() const { return m_deadline; }
    void fire() {
        // The state changes before the callback runs, so a start() or stop() made inside the
        // callback has the last word.
        if (m_repeating)
            m_deadline += m_interval;
        else
            m_active = false;
        // Calls a copy, since the callback may replace m_callback through start() or destroy this
        // timer.
        const std::function<void()> callback = m_callback;
        if (callback)
            callback();
    }

private:
    ManualViewClock& m_clock;
    std::shared_ptr<QList<Timer*>> m_timers;
    std::chrono::milliseconds m_interval{0};
    std::chrono::milliseconds m_deadline{0};
    bool m_repeating = false;
    bool m_active = false;
    std::function<void()> m_callback;
};

ViewTimer::Factory ManualViewClock::factory() {
    return [this] { return std::make_unique<Timer>(*this, m_timers); };
}

void ManualViewClock::advance(std::chrono::milliseconds by) {
    const std::chrono::milliseconds end = m_now + by;
    for (;;) {
        Timer* next = nullptr;
        // Searched afresh after each firing, because callbacks may add, remove or restart timers.
        // On equal deadlines the timer created first wins. With a repeating 100 ms timer started
        // at 0, advance(250) fires at 100 and 200 and ends at 250.
        for (Timer* timer : std::as_const(*m_timers)) {
            if (timer->isActive() && timer->deadline() <= end &&
                (!next || timer->deadline() < next->deadline()))
                next = timer;
        }
        if (!next)
            break;
        m_now = next->deadline();
        next->fire();
    }
    m_now = end;
}
