#pragma once

#include "ui/scopedviewstate.h"

#include "core/models/game.h"
#include "features/home/list/gamelistmodel.h"
#include "state/container.h"
#include "ui/appscope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The game list's behaviour: the search text written to the catalogue's search cell on every
// change, the cards of the filtered catalogue, selecting a game by a click (reported every time)
// and opening an installed game's folder from a card's context menu.
class GameListState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(GameListModel* model READ model CONSTANT)
    // No game to show: the list shows "No games found." instead of cards.
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    // The search cell's text, for the field when the list is built again.
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)

public:
    explicit GameListState(QObject* parent = nullptr);
    ~GameListState() override;

    GameListModel* model() const { return m_model; }
    bool empty() const { return m_empty; }
    QString searchText() const { return m_searchText; }

    // The field's full text after any change (a key, a paste, a deletion).
    Q_INVOKABLE void setSearchText(const QString& text);
    // A left click on the card in `row`: selects its game and reports "game_selected".
    Q_INVOKABLE void select(int row);
    // Whether a right click on the card in `row` offers to open its folder.
    Q_INVOKABLE bool canOpenFolder(int row) const;
    // The context menu's entry: reports "game_folder_opened" and opens the folder; a failure shows
    // "Error opening folder: {error}".
    Q_INVOKABLE void openFolder(int row);
    QCoro::Task<> openGameFolder(Game game);

Q_SIGNALS:
    void emptyChanged();
    void searchTextChanged();

private:
    void start() override;

    GameListModel* m_model;
    bool m_started = false;
    bool m_empty = true;
    QString m_searchText;
    std::vector<state::Subscription> m_subscriptions;
};
