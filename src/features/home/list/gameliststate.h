#pragma once

#include "ui/scopedviewstate.h"

#include "core/catalogue/game.h"
#include "features/home/list/gamelistmodel.h"
#include "features/home/list/libraryfilter.h"
#include "features/home/providers/libraryviewnotifier.h"
#include "state/container.h"
#include "ui/appscope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The game list's behaviour: the search text written to the catalogue's search cell on every
// change, the cards of the filtered catalogue, selecting a game by a click (reported every time)
// and opening an installed game's folder from a card's context menu. Above the cards, the filter
// bar (which games, in which order, with each choice's count, kept across runs) and the games
// played last, which are hidden while a search ranks the list.
class GameListState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(GameListModel* model READ model CONSTANT)
    // No game to show: the list shows "No games found." instead of cards.
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    // The search cell's text, for the field when the list is built again.
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    // The filter bar's choices, as LibraryFilter::Show and LibraryFilter::Sort.
    Q_PROPERTY(int show READ show NOTIFY viewChanged)
    Q_PROPERTY(int sort READ sort NOTIFY viewChanged)
    // The games of the catalogue (search aside) each filter choice lets through; a game whose
    // status is not known yet counts under "All" only.
    Q_PROPERTY(int countAll READ countAll NOTIFY countsChanged)
    Q_PROPERTY(int countInstalled READ countInstalled NOTIFY countsChanged)
    Q_PROPERTY(int countNotInstalled READ countNotInstalled NOTIFY countsChanged)
    Q_PROPERTY(int countUpdateAvailable READ countUpdateAvailable NOTIFY countsChanged)
    // The last few games played that the catalogue shows, most recent first.
    Q_PROPERTY(GameListModel* recentModel READ recentModel CONSTANT)
    // There are recent games and no search ranks the list.
    Q_PROPERTY(bool showRecents READ showRecents NOTIFY showRecentsChanged)

public:
    explicit GameListState(QObject* parent = nullptr);
    ~GameListState() override;

    GameListModel* model() const { return m_model; }
    bool empty() const { return m_empty; }
    QString searchText() const { return m_searchText; }
    int show() const { return static_cast<int>(m_view.show); }
    int sort() const { return static_cast<int>(m_view.sort); }
    int countAll() const { return m_counts.all; }
    int countInstalled() const { return m_counts.installed; }
    int countNotInstalled() const { return m_counts.notInstalled; }
    int countUpdateAvailable() const { return m_counts.updateAvailable; }
    GameListModel* recentModel() const { return m_recentModel; }
    bool showRecents() const { return m_showRecents; }

    static constexpr int recentCount = 4;

    // The field's full text after any change (a key, a paste, a deletion).
    Q_INVOKABLE void setSearchText(const QString& text);
    // A left click on the card in `row`: selects its game and reports "game_selected".
    Q_INVOKABLE void select(int row);
    // The filter bar's choices; each is shown at once and stored.
    Q_INVOKABLE void setShow(int show);
    Q_INVOKABLE void setSort(int sort);
    // A click on the recent game in `row` of the recent games: selects it as a card would.
    Q_INVOKABLE void selectRecent(int row);
    // Whether a right click on the card in `row` offers to open its folder.
    Q_INVOKABLE bool canOpenFolder(int row) const;
    // The context menu's entry: reports "game_folder_opened" and opens the folder; a failure shows
    // "Error opening folder: {error}".
    Q_INVOKABLE void openFolder(int row);
    QCoro::Task<> openGameFolder(Game game);

Q_SIGNALS:
    void emptyChanged();
    void searchTextChanged();
    void viewChanged();
    void countsChanged();
    void showRecentsChanged();

private:
    void start() override;
    void selectGame(const Game& game);
    void watchStatuses(const QList<Game>& visible);
    // Shows the ranked list through the filter bar's choices at once.
    void arrange();
    // The same once the event loop turns: many statuses arrive together.
    void arrangeSoon();
    void updateCounts();
    void updateRecents();
    void updateShowRecents();
    std::optional<GameStatus> statusOf(const QString& id) const;

    GameListModel* m_model;
    GameListModel* m_recentModel;
    LibraryView m_view;
    LibraryFilter::Counts m_counts;
    bool m_showRecents = false;
    QList<Game> m_ranked;
    QList<Game> m_visible;
    QHash<QString, GameStatus> m_statuses;
    QStringList m_recents;
    std::vector<state::Subscription> m_statusWatches;
    QTimer m_arrangeTimer;
    QObject m_trackerContext;
    bool m_started = false;
    bool m_empty = true;
    QString m_searchText;
    std::vector<state::Subscription> m_subscriptions;
};
