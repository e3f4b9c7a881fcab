#pragma once

#include "ui/viewtimer.h"

#include <chrono>
#include <functional>
#include <memory>

// A view's automatic advance that stands still while nobody looks: a repeating period which, held
// (the window hidden, minimised or not the active one), keeps what was left of the period it was
// in, and once released runs that rest first and then the usual period again. The gallery and the
// full-screen viewer both advance through it.
class HoldableAdvance {
public:
    explicit HoldableAdvance(ViewTimer::Factory factory);
    ~HoldableAdvance();

    // Begins a whole period, after which `step` runs and then again every period; while held, the
    // period begins only when released.
    void start(std::chrono::milliseconds period, std::function<void()> step);
    // No more steps until started again.
    void stop();
    // Started and not stopped, held or not.
    bool isStarted() const { return m_started; }
    void setHeld(bool held);
    bool isHeld() const { return m_held; }

private:
    // Runs `first` until the next step, then every period.
    void run(std::chrono::milliseconds first);
    void runPeriodically();

    ViewTimer::Factory m_factory;
    std::unique_ptr<ViewTimer> m_timer;
    std::function<void()> m_step;
    std::chrono::milliseconds m_period{0};
    // What is left until the next step while held.
    std::chrono::milliseconds m_left{0};
    bool m_started = false;
    bool m_held = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
