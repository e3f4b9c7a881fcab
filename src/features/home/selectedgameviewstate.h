#pragma once

#include "ui/scopedviewstate.h"

#include "core/catalogue/game.h"
#include "state/container.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The common ground of a view state of the detail pane that shows the selected game: the game is
// read from its cell rather than handed down by the view, and each one that differs from the game
// shown becomes `m_game` and is passed on to `gameShown`.
class SelectedGameViewState : public ScopedViewState {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using ScopedViewState::ScopedViewState;

protected:
    // Takes the selected game at once and every later one.
    void followSelection();
    // Shows `game` unless it is the one shown already: the same record, or none twice.
    void takeGame(const std::optional<Game>& game);
    // Another game is shown now (in `m_game`); `previous` is the one shown before.
    virtual void gameShown(const std::optional<Game>& previous) = 0;

    std::optional<Game> m_game;

private:
    state::Subscription m_selection;
};
