#include "core/catalogue/cataloguefocusrefresh.h"

#include "core/catalogue/catalogueproviders.h"

#include <QTimer>

#include <utility>

CatalogueFocusRefresh::CatalogueFocusRefresh(std::function<Clock::time_point()> now)
    : m_now(std::move(now)) {}

void CatalogueFocusRefresh::noteLoaded() {
    if (!m_firstLoaded)
        m_firstLoaded = m_now();
}

void CatalogueFocusRefresh::onWindowFocus(state::Container& container) {
    // The application root and the home screen both handle each focus, in the same turn of the
    // event loop: the first of them decides for both.
    if (m_focusBeingHandled)
        return;
    m_focusBeingHandled = true;
    QTimer::singleShot(0, [alive = std::weak_ptr<bool>(m_alive), this] {
        if (alive.lock())
            m_focusBeingHandled = false;
    });
    const bool firstFocus = !std::exchange(m_focusSeen, true);
    const state::AsyncValue<QList<Game>>& games = container.read(gamesProvider);
    // The first load is still under way: its result is as fresh as a new request's would be.
    const bool firstLoadRunning = games.isLoading() && !games.hasValue() && !games.hasError();
    const bool justLoaded = firstFocus && m_firstLoaded && m_now() - *m_firstLoaded < firstLoadFreshFor;
    if (!firstLoadRunning && !justLoaded)
        container.invalidate(gamesProvider);
}
