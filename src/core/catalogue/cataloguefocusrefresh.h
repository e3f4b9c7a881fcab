#pragma once

#include "state/container.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Decides whether a focus of the window fetches the catalogue again. Every focus does, except
// while the catalogue's first load of the run is under way, and at the first focus of the run
// when that load ended only moments ago: the window gains the focus as it first shows, right
// when the first load runs or has just ended, and a second fetch would only repeat it.
class CatalogueFocusRefresh {
public:
    using Clock = std::chrono::steady_clock;
    // How long after the first load the first focus counts as coming with it.
    static constexpr std::chrono::seconds firstLoadFreshFor{5};

    explicit CatalogueFocusRefresh(std::function<Clock::time_point()> now = Clock::now);

    // Called by every handler of a focus; invalidates the catalogue unless the rule above says
    // no. The handlers of one focus event (the application root's and the home screen's) run in
    // the same turn of the event loop; the first one decides.
    void onWindowFocus(state::Container& container);
    // The catalogue's first load of the run ended with a catalogue.
    void noteLoaded();

private:
    std::function<Clock::time_point()> m_now;
    std::optional<Clock::time_point> m_firstLoaded;
    bool m_focusSeen = false;
    bool m_focusBeingHandled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
