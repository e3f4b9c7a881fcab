#pragma once

#include "ui/scopedviewstate.h"

#include "core/catalogue/game.h"
#include "state/container.h"
#include "ui/appscope.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The detail pane's behaviour: the selected game it shows (none: the pane shows its hint), and the
// reset of the gallery's selected item when another game is chosen. The reset is one deferred
// write of the new game's first media item (or none), made right after the change has been
// handled; a change to no game leaves the item as it is, and the game found when the pane is first
// shown is left to the gallery.
class GameDetailState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasGame READ hasGame NOTIFY gameChanged)
    // The selected game (a GameHandle). The header and the sections read the selection themselves.
    Q_PROPERTY(QVariant game READ game NOTIFY gameChanged)

public:
    explicit GameDetailState(QObject* parent = nullptr);
    ~GameDetailState() override;

    bool hasGame() const { return m_game.has_value(); }
    QVariant game() const;

Q_SIGNALS:
    void gameChanged();

private:
    void start() override;
    void onSelection(const std::optional<Game>& selected);

    bool m_started = false;
    std::optional<Game> m_game;
    state::Subscription m_selection;
};
