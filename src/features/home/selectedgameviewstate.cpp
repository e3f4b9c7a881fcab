/*
 * Passes a selection on only when its instance key differs or a game appears or disappears.
 */
#include "features/home/selectedgameviewstate.h"

#include "core/catalogue/catalogueproviders.h"

#include <utility>

void SelectedGameViewState::followSelection() {
    if (!m_scope)
        return;
    m_selection = m_scope->container().listen(
        selectedGameProvider, [this](const std::optional<Game>& selected) { takeGame(selected); }, true);
}

void SelectedGameViewState::takeGame(const std::optional<Game>& game) {
    const bool same = game ? m_game && game->instanceKey() == m_game->instanceKey() : !m_game;
    if (same)
        return;
    // Replaced before the call, so gameShown() finds the new game in `m_game`.
    std::optional<Game> previous = std::exchange(m_game, game);
    gameShown(previous);
}
