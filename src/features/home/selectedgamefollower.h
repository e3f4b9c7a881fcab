#pragma once

#include "core/catalogue/game.h"
#include "state/container.h"

#include <functional>
#include <optional>

// Keeps a view state of the detail pane on the selected game, read from its cell rather than
// handed down by the view. A state given a game of its own instead (a test, a view of one game)
// keeps that game from then on.
class SelectedGameFollower {
public:
    using Show = std::function<void(const std::optional<Game>&)>;

    // Hands `show` the selected game at once and every later one, unless the state keeps its own.
    void follow(state::Container& container, Show show);
    // Stops following for good: the state shows the game it was given.
    void keep();
    bool follows() const { return m_follows; }

    // Whether showing `next` where `shown` is shown changes nothing: the same record, or none twice.
    static bool same(const std::optional<Game>& next, const std::optional<Game>& shown);

private:
    bool m_follows = true;
    state::Subscription m_selection;
};
