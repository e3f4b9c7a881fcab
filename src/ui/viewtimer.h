#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A timer of a view's behaviour (a gallery's advance, a flash), replaceable as a whole so that the
// rules about time are tested without waiting. EventLoopViewTimer is the one the views use.
class ViewTimer {
public:
    using Factory = std::function<std::unique_ptr<ViewTimer>()>;

    virtual ~ViewTimer() = default;
    // (Re)starts the timer; `callback` runs at every timeout (once for a single shot).
    virtual void start(std::chrono::milliseconds interval, bool repeating,
                       std::function<void()> callback) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // How long until the next timeout of a running timer.
    virtual std::chrono::milliseconds remaining() const = 0;
};
