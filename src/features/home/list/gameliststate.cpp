/*
 * Connects the home screen's game list to the shared state: it listens to the search, the filter
 * choices, the recent games, the catalogue and each game's status, and turns them into two row
 * models. start() sets up the subscriptions, whose handlers store what arrives and lead to
 * arrange(), which filters and sorts the ranked games into the main model. Bursts of changes go
 * through a timer so they cost one arrangement. Actions from the view write to the container's
 * cells, and the result returns through the same subscriptions.
 */
#include "features/home/list/gameliststate.h"

#include "base/detach.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/detail/gameactions.h"
#include "features/home/providers/libraryviewnotifier.h"
#include "features/home/providers/recentsnotifier.h"
#include "features/home/providers/searchproviders.h"
#include "l10n/applocalizations.h"
#include "ui/appscope.h"

using namespace Qt::StringLiterals;

GameListState::GameListState(QObject* parent)
    : ScopedViewState(parent)
    , m_model(new GameListModel(this))
    , m_recentModel(new GameListModel(this)) {
    // A single shot with no delay fires once control is back in the event loop, so changes made in
    // one turn are handled together.
    m_arrangeTimer.setSingleShot(true);
    m_arrangeTimer.setInterval(0);
    connect(&m_arrangeTimer, &QTimer::timeout, this, [this] {
        updateCounts();
        arrange();
    });
}

GameListState::~GameListState() = default;

// Needs a scope, and m_started keeps a second call from subscribing twice.
void GameListState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    state::Container& container = m_scope->container();
    m_model->attach(container);
    m_subscriptions.push_back(container.listen(
        searchQueryProvider,
        [this](const QString& query) {
            if (query == m_searchText)
                return;
            m_searchText = query;
            Q_EMIT searchTextChanged();
            updateShowRecents();
        },
        true));
    m_recentModel->attach(container);
    m_subscriptions.push_back(container.listen(
        libraryViewProvider,
        [this](const LibraryView& view) {
            if (view == m_view)
                return;
            m_view = view;
            Q_EMIT viewChanged();
            arrange();
        },
        true));
    m_subscriptions.push_back(container.listen(
        recentsProvider,
        [this](const QStringList& recents) {
            // The recent row follows at once, while the main list is arranged again only for the
            // one sort that depends on this order.
            m_recents = recents;
            updateRecents();
            if (m_view.sort == LibraryFilter::Sort::recentlyPlayed)
                arrangeSoon();
        },
        true));
    // Subscribed ahead of the ranked games because arrange() filters by the statuses collected
    // here.
    m_subscriptions.push_back(container.listen(
        visibleGamesProvider, [this](const QList<Game>& visible) { watchStatuses(visible); }, true));
    m_subscriptions.push_back(container.listen(
        filteredGamesProvider,
        [this](const state::AsyncValue<QList<Game>>& games) {
            // While there is no value, whether still loading or failed, the ranked list counts as
            // empty.
            m_ranked = games.hasValue() ? games.value() : QList<Game>();
            arrange();
        },
        true));
    // A session that ended changes the playtime and the last play the sorts read.
    std::shared_ptr<PlaytimeTracker> tracker;
    try {
        tracker = container.read(playtimeTrackerProvider);
    } catch (...) {
        // A container without a tracker (a test of the list alone) sorts without playtime.
    }
    if (tracker) {
        tracker->recordChanges().listen(&m_trackerContext, [this](const QString&) {
            if (m_view.sort == LibraryFilter::Sort::playtime ||
                m_view.sort == LibraryFilter::Sort::recentlyPlayed)
                arrangeSoon();
        });
    }
}

// Starts over for a new catalogue: old watches and statuses go, and each game is watched anew.
// m_visible is stored first because updateCounts() and updateRecents() read it.
void GameListState::watchStatuses(const QList<Game>& visible) {
    m_visible = visible;
    m_statusWatches.clear();
    m_statuses.clear();
    m_statusWatches.reserve(static_cast<std::size_t>(visible.size()));
    state::Container& container = m_scope->container();
    for (const Game& game : visible) {
        m_statusWatches.push_back(container.listen(
            gameStatusProvider(game),
            [this, id = game.id()](const state::AsyncValue<GameStatus>& status) {
                // A status checked again keeps its last value until the new one is known.
                if (!status.hasValue())
                    return;
                // A value equal to the stored one, such as the one read just below, must not
                // schedule another arrangement.
                const auto known = m_statuses.constFind(id);
                if (known != m_statuses.cend() && *known == status.value())
                    return;
                m_statuses.insert(id, status.value());
                arrangeSoon();
            },
            false));
        // Takes a status that is already known directly, without waiting for a change to report
        // it.
        const state::AsyncValue<GameStatus>& status = container.read(gameStatusProvider(game));
        if (status.hasValue())
            m_statuses.insert(game.id(), status.value());
    }
    updateCounts();
    updateRecents();
}

// An empty result means the status is not known yet, which the filter has to tell apart from not
// installed.
std::optional<GameStatus> GameListState::statusOf(const QString& id) const {
    const auto known = m_statuses.constFind(id);
    return known == m_statuses.cend() ? std::nullopt : std::optional<GameStatus>(*known);
}

void GameListState::arrange() {
    if (!m_scope)
        return;
    // Read from its cell: the ranking may arrive before this state heard of the new text.
    const bool searching = !m_scope->container().read(searchQueryProvider).trimmed().isEmpty();
    // Only the two sorts that use play history fetch the tracker; for the others playedOf gives a
    // default record.
    std::shared_ptr<PlaytimeTracker> tracker;
    if (m_view.sort == LibraryFilter::Sort::playtime || m_view.sort == LibraryFilter::Sort::recentlyPlayed) {
        try {
            tracker = m_scope->container().read(playtimeTrackerProvider);
        } catch (...) {
            // Without a tracker every game has no playtime.
        }
    }
    const auto playedOf = [&tracker](const QString& id) {
        if (!tracker)
            return LibraryFilter::Played{};
        const PlaytimeRecord record = tracker->getRecord(id);
        // A game with no last play gets time 0, which is earlier than any real play.
        return LibraryFilter::Played{record.totalSeconds(),
                                     record.lastPlayed() ? record.lastPlayed()->toMSecsSinceEpoch() : 0};
    };
    m_model->setGames(LibraryFilter::arrange(
        m_ranked, m_view.show, m_view.sort, searching, [this](const QString& id) { return statusOf(id); },
        m_recents, playedOf));
    // Compared after filtering, so the flag also turns true when games exist but the filter lets
    // none through.
    const bool empty = m_model->games().isEmpty();
    if (empty != m_empty) {
        m_empty = empty;
        Q_EMIT emptyChanged();
    }
    updateShowRecents();
}

void GameListState::arrangeSoon() {
    // The timer is left alone when already pending: twenty statuses arriving in one turn start it
    // once and lead to one arrange().
    if (!m_arrangeTimer.isActive())
        m_arrangeTimer.start();
}

void GameListState::updateCounts() {
    const LibraryFilter::Counts counts =
        LibraryFilter::count(m_visible, [this](const QString& id) { return statusOf(id); });
    if (counts == m_counts)
        return;
    m_counts = counts;
    Q_EMIT countsChanged();
}

// Keeps the order of m_recents and skips ids the catalogue does not show without using up a place.
// With a, b, c, d, e played and b not visible, the row holds a, c, d, e.
void GameListState::updateRecents() {
    QList<Game> recent;
    for (const QString& id : std::as_const(m_recents)) {
        const auto found = std::find_if(m_visible.cbegin(), m_visible.cend(),
                                        [&id](const Game& game) { return game.id() == id; });
        if (found != m_visible.cend())
            recent.append(*found);
        if (recent.size() == recentCount)
            break;
    }
    m_recentModel->setGames(std::move(recent));
    updateShowRecents();
}

// Spaces alone do not count as a search, the same rule arrange() applies. It depends on both the
// text and the recent model, so it is called after either changes.
void GameListState::updateShowRecents() {
    const bool showRecents = m_searchText.trimmed().isEmpty() && !m_recentModel->games().isEmpty();
    if (showRecents != m_showRecents) {
        m_showRecents = showRecents;
        Q_EMIT showRecentsChanged();
    }
}

// Writes the cell only; m_searchText and its signal follow from the subscription made in start(),
// so the cell remains the one source of the text.
void GameListState::setSearchText(const QString& text) {
    if (m_scope)
        m_scope->container().set(searchQueryProvider, text);
}

void GameListState::select(int row) {
    if (const std::optional<Game> game = m_model->gameAt(row))
        selectGame(*game);
}

void GameListState::selectRecent(int row) {
    if (const std::optional<Game> game = m_recentModel->gameAt(row))
        selectGame(*game);
}

// Both models mark the game through their own listeners on the selection cell, so no row is
// touched here. The event is sent even if the game was already selected.
void GameListState::selectGame(const Game& game) {
    if (!m_scope)
        return;
    state::Container& container = m_scope->container();
    container.set(selectedGameProvider, game);
    sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::gameSelected,
              {{AnalyticsKeys::gameId, game.id()}, {AnalyticsKeys::gameTitle, game.title()}});
}

// The number comes from the view, so it is checked before the cast; a new choice added after
// updateAvailable needs this bound moved.
void GameListState::setShow(int show) {
    if (!m_scope || show < 0 || show > static_cast<int>(LibraryFilter::Show::updateAvailable))
        return;
    // Changes one field of a copy so that the sort is kept; m_view itself changes when the
    // provider reports the new value.
    LibraryView view = m_view;
    view.show = static_cast<LibraryFilter::Show>(show);
    detach(m_scope->container().notifier(libraryViewProvider).choose(view), u"storing the library view"_s);
}

// Works like setShow() with playtime as the last accepted value, keeping the filter choice as it
// is.
void GameListState::setSort(int sort) {
    if (!m_scope || sort < 0 || sort > static_cast<int>(LibraryFilter::Sort::playtime))
        return;
    LibraryView view = m_view;
    view.sort = static_cast<LibraryFilter::Sort>(sort);
    detach(m_scope->container().notifier(libraryViewProvider).choose(view), u"storing the library view"_s);
}

// Goes through the model's role, which starts a status watch if the card had none. A row outside
// the list gives an invalid index and so false.
bool GameListState::canOpenFolder(int row) const {
    return m_model->data(m_model->index(row), GameListModel::CanOpenFolderRole).toBool();
}

void GameListState::openFolder(int row) {
    const std::optional<Game> game = m_model->gameAt(row);
    // Checked again here because the status may have changed between opening the menu and choosing
    // its entry.
    if (!game || !canOpenFolder(row))
        return;
    openGameFolder(*game);
}

QCoro::Task<> GameListState::openGameFolder(Game game) {
    // The list lives as long as the home screen, so its message depends on the scope alone.
    const QPointer<AppScope> scope = m_scope;
    return GameActions::openFolder(std::move(game), scope, scope.data());
}
