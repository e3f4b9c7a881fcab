#include "ui/holdableadvance.h"

#include <algorithm>

HoldableAdvance::HoldableAdvance(ViewTimer::Factory factory)
    : m_factory(std::move(factory)) {}

HoldableAdvance::~HoldableAdvance() = default;

void HoldableAdvance::start(std::chrono::milliseconds period, std::function<void()> step) {
    m_period = period;
    m_step = std::move(step);
    m_started = true;
    m_left = period;
    if (m_held) {
        if (m_timer)
            m_timer->stop();
        return;
    }
    runPeriodically();
}

void HoldableAdvance::stop() {
    m_started = false;
    if (m_timer)
        m_timer->stop();
}

void HoldableAdvance::setHeld(bool held) {
    if (held == m_held)
        return;
    m_held = held;
    if (!m_started)
        return;
    if (held) {
        m_left = m_timer && m_timer->isActive()
                     ? std::clamp(m_timer->remaining(), std::chrono::milliseconds(0), m_period)
                     : m_period;
        m_timer->stop();
    } else {
        run(m_left);
    }
}

void HoldableAdvance::run(std::chrono::milliseconds first) {
    if (first >= m_period || first <= std::chrono::milliseconds::zero()) {
        runPeriodically();
        return;
    }
    // One timer for the advance's life, restarted: nothing deletes it inside its own timeout.
    if (!m_timer)
        m_timer = m_factory();
    m_timer->start(first, false, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        // The period goes on first: the step may stop or restart the advance.
        runPeriodically();
        if (m_step)
            m_step();
    });
}

void HoldableAdvance::runPeriodically() {
    if (!m_timer)
        m_timer = m_factory();
    m_timer->start(m_period, true, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        // A copy: the step may start the advance anew with another one.
        const std::function<void()> step = m_step;
        if (step)
            step();
    });
}
