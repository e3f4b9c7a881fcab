/*
 * Connects the game list's view to the shared state cells. Once a scope is there, start() attaches
 * the model and listens to the search text and the filtered catalogue. From then on data flows one
 * way: setSearchText() and select() write cells, and the listeners bring the results back into the
 * members and the model. Opening a folder goes through the model's role first and then to
 * GameActions.
 */
#include "features/home/list/gameliststate.h"

#include "base/exception.h"
#include "core/providers/catalogueproviders.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/services/analyticsevents.h"
#include "core/services/backgroundreports.h"
#include "core/services/gameinstallationservice.h"
#include "features/home/detail/gameactions.h"
#include "features/home/providers/searchproviders.h"
#include "l10n/applocalizations.h"
#include "ui/appscope.h"

using namespace Qt::StringLiterals;

GameListState::GameListState(QObject* parent)
    : ScopedViewState(parent)
    , m_model(new GameListModel(this)) {}

GameListState::~GameListState() = default;

void GameListState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    state::Container& container = m_scope->container();
    m_model->attach(container);
    m_subscriptions.push_back(container.listen(
        searchQueryProvider,
        [this](const QString& query) {
            // setSearchText() writes only the cell, so m_searchText changes here alone; an equal
            // text emits nothing.
            if (query == m_searchText)
                return;
            m_searchText = query;
            Q_EMIT searchTextChanged();
        },
        true));
    m_subscriptions.push_back(container.listen(
        filteredGamesProvider,
        [this](const state::AsyncValue<QList<Game>>& games) {
            // A value still loading or failed without data counts as no games. m_empty starts
            // true, so a first empty list emits no signal and the first non-empty one does.
            m_model->setGames(games.hasValue() ? games.value() : QList<Game>());
            const bool empty = m_model->games().isEmpty();
            if (empty != m_empty) {
                m_empty = empty;
                Q_EMIT emptyChanged();
            }
        },
        true));
}

void GameListState::setSearchText(const QString& text) {
    if (m_scope)
        m_scope->container().set(searchQueryProvider, text);
}

void GameListState::select(int row) {
    // The row may no longer have a game, in which case nothing is selected or reported.
    const std::optional<Game> game = m_model->gameAt(row);
    if (!m_scope || !game)
        return;
    state::Container& container = m_scope->container();
    container.set(selectedGameProvider, game);
    sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::gameSelected,
              {{u"game_id"_s, game->id()}, {u"game_title"_s, game->title()}});
}

bool GameListState::canOpenFolder(int row) const {
    return m_model->data(m_model->index(row), GameListModel::CanOpenFolderRole).toBool();
}

void GameListState::openFolder(int row) {
    const std::optional<Game> game = m_model->gameAt(row);
    if (!game || !canOpenFolder(row))
        return;
    // The task takes its own copy of the game, so refilling the model's rows meanwhile can't
    // change which folder is opened.
    openGameFolder(*game);
}

QCoro::Task<> GameListState::openGameFolder(Game game) {
    // The list lives as long as the home screen, so its message depends on the scope alone.
    const QPointer<AppScope> scope = m_scope;
    return GameActions::openFolder(std::move(game), scope, scope.data());
}
