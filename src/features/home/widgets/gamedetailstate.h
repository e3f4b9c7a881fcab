#pragma once

#include "core/models/game.h"
#include "features/home/view/appscope.h"
#include "state/container.h"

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
class GameDetailState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(AppScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool hasGame READ hasGame NOTIFY gameChanged)
    // The selected game (a GameHandle), for the header and the sections.
    Q_PROPERTY(QVariant game READ game NOTIFY gameChanged)

public:
    explicit GameDetailState(QObject* parent = nullptr);
    ~GameDetailState() override;

    AppScope* scope() const { return m_scope; }
    void setScope(AppScope* scope);
    bool hasGame() const { return m_game.has_value(); }
    QVariant game() const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void scopeChanged();
    void gameChanged();

private:
    void start();
    void onSelection(const std::optional<Game>& selected);

    QPointer<AppScope> m_scope;
    bool m_complete = false;
    bool m_started = false;
    std::optional<Game> m_game;
    state::Subscription m_selection;
};
