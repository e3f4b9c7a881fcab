/*
 * Ties a callback to the selected game's cell until keep() ends it for good, whether follow() ran
 * before or comes later.
 */
#include "features/home/selectedgamefollower.h"

#include "core/catalogue/catalogueproviders.h"

void SelectedGameFollower::follow(state::Container& container, Show show) {
    if (!m_follows)
        return;
    m_selection = container.listen(
        selectedGameProvider,
        [show = std::move(show)](const std::optional<Game>& selected) { show(selected); }, true);
}

void SelectedGameFollower::keep() {
    m_follows = false;
    m_selection.cancel();
}

bool SelectedGameFollower::same(const std::optional<Game>& next, const std::optional<Game>& shown) {
    // Two games match by instance key alone; changes in other fields do not count.
    return next ? shown && next->instanceKey() == shown->instanceKey() : !shown;
}
