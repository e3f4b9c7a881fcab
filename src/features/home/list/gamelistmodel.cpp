/*
 * Presents a list of games to a Qt view and folds selection, installation status, task progress
 * and running state into the roles each row answers. attach() subscribes to the shared cells, and
 * setGames() replaces the rows with as small a change as the new list allows. Asking data() for a
 * status role starts a watch on that record through watchStatus(), and later changes come back
 * through onStatus(). Tasks and running games are kept by game id, while status watches are kept
 * by record instance, so setGames() has to drop or trim the watches whenever records are replaced.
 */
#include "features/home/list/gamelistmodel.h"

#include "core/catalogue/catalogueproviders.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"

#include <algorithm>

GameListModel::GameListModel(QObject* parent)
    : QAbstractListModel(parent) {}

GameListModel::~GameListModel() = default;

// Call this before rows are shown: without m_container, watchStatus() answers with empty flags and
// watches nothing.
void GameListModel::attach(state::Container& container) {
    m_container = &container;
    m_selection = container.listen(
        selectedGameProvider, [this](const std::optional<Game>& selected) { onSelection(selected); }, true);
    m_tasks = container.listen(
        gameDownloadProvider, [this](const QHash<QString, InstallationState>& tasks) { onTasks(tasks); },
        true);
    // A game runs from its start event until its session is stored.
    std::shared_ptr<PlaytimeTracker> tracker;
    try {
        tracker = container.read(playtimeTrackerProvider);
    } catch (...) {
        // A container without a tracker (a test of the list alone) shows no running games.
    }
    if (tracker) {
        // One handler serves both tracker signals: it asks the tracker for the present state
        // instead of trusting which signal fired, and stays silent when m_runningGames already
        // agrees. The weak pointer keeps a listener stored by the tracker from holding that same
        // tracker alive.
        const auto follow = [this, weak = std::weak_ptr<PlaytimeTracker>(tracker)](const QString& id) {
            if (const std::shared_ptr<PlaytimeTracker> current = weak.lock()) {
                const bool running = current->isGameRunning(id);
                if (running == m_runningGames.contains(id))
                    return;
                if (running)
                    m_runningGames.insert(id);
                else
                    m_runningGames.remove(id);
                onRunningChanged(id);
            }
        };
        tracker->gameStarted().listen(&m_trackerContext, follow);
        tracker->recordChanges().listen(&m_trackerContext, follow);
    }
}

// Chooses the cheapest change that is still right: nothing for identical records, a data refresh
// for the same ids in the same order, a reset when either list is empty, and otherwise a refill in
// place. The order matters, as each later case relies on the earlier ones having been ruled out.
void GameListModel::setGames(QList<Game> games) {
    // The same records again (the list was computed again for another reason): nothing changes.
    if (games.size() == m_games.size() &&
        std::equal(games.cbegin(), games.cend(), m_games.cbegin(),
                   [](const Game& a, const Game& b) { return a.instanceKey() == b.instanceKey(); }))
        return;
    const bool sameRows = games.size() == m_games.size() &&
                          std::equal(games.cbegin(), games.cend(), m_games.cbegin(),
                                     [](const Game& a, const Game& b) { return a.id() == b.id(); });
    if (sameRows) {
        // Fresh records of the same games: their status cells are new ones.
        dropStatusWatches();
        m_games = std::move(games);
        // No roles are named, so views read every role again; reading the status roles is what
        // starts watches on the fresh records.
        if (!m_games.isEmpty())
            Q_EMIT dataChanged(index(0), index(static_cast<int>(m_games.size()) - 1));
        return;
    }
    // Past this point both lists have at least one row, which the row arithmetic below needs: the
    // last common row is then never below 0.
    if (m_games.isEmpty() || games.isEmpty()) {
        beginResetModel();
        dropStatusWatches();
        m_games = std::move(games);
        endResetModel();
        return;
    }
    // Another list, typically the next ranking of a search: the rows are refilled in place and
    // only the difference in length is removed or inserted at the end. A view keeps the cards it
    // has and binds them to their new games, instead of building every visible card again as
    // it does after a reset; the cards it does not show cost nothing either way.
    keepStatusWatchesOf(games);
    const qsizetype oldSize = m_games.size();
    const qsizetype newSize = games.size();
    // Going from 5 games to 3 removes rows 3 to 4 and then reports rows 0 to 2 as changed. Going
    // from 3 to 5 inserts rows 3 to 4 and reports the same rows 0 to 2.
    if (newSize < oldSize) {
        beginRemoveRows(QModelIndex(), static_cast<int>(newSize), static_cast<int>(oldSize) - 1);
        m_games.resize(newSize);
        endRemoveRows();
    }
    // The new list is taken whole (no copy of each record into the old one); the rows the two
    // lists have in common are then reported as changed.
    if (newSize > oldSize) {
        beginInsertRows(QModelIndex(), static_cast<int>(oldSize), static_cast<int>(newSize) - 1);
        m_games = std::move(games);
        endInsertRows();
    } else {
        m_games = std::move(games);
    }
    Q_EMIT dataChanged(index(0), index(static_cast<int>(std::min(oldSize, newSize)) - 1));
}

// An out-of-range row gives no game, so callers can pass a row from the view without checking it
// first.
std::optional<Game> GameListModel::gameAt(int row) const {
    if (row < 0 || row >= m_games.size())
        return std::nullopt;
    return m_games.at(row);
}

// Rows have no children, so a valid parent has none; Qt expects this of a flat list.
int GameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_games.size());
}

// Answers from members only, except for the status roles, which go through watchStatus() and may
// start a watch on first use.
QVariant GameListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_games.size())
        return {};
    const Game& game = m_games.at(index.row());
    const QString cover = game.cover().value_or(QString());
    const QString poster = game.coverPoster().value_or(QString());
    switch (role) {
    case IdRole:
        return game.id();
    case TitleRole:
        return game.title();
    case CoverRole:
        return cover;
    case PosterRole:
        return poster;
    case IsVideoCoverRole:
        return game.isVideoCover();
    case ImageUrlRole:
        // For a video cover the cover field holds the video, so the still image comes from the
        // poster; otherwise the cover is itself the image and the video role is empty.
        return game.isVideoCover() ? poster : cover;
    case VideoUrlRole:
        return game.isVideoCover() ? cover : QString();
    case HasUpdateRole:
        return watchStatus(game).hasUpdate;
    case CanOpenFolderRole:
        return watchStatus(game).canOpenFolder;
    case SelectedRole:
        return m_selectedId.has_value() && *m_selectedId == game.id();
    case StatusRole: {
        // Asked before the task checks, so the record is watched even while a task decides the
        // answer, and the row has its installation status ready when the task ends.
        const Flags& flags = watchStatus(game);
        // A game without a task reads as idle, matches none of the stages below and falls through
        // to the running and installation checks.
        const InstallStage task = m_runningTasks.value(game.id(), InstallationState::idleState()).stage;
        if (task == InstallStage::downloading)
            return Downloading;
        if (task == InstallStage::extracting)
            return Extracting;
        if (task == InstallStage::verifying)
            return Verifying;
        if (task == InstallStage::repairing)
            return Repairing;
        if (task == InstallStage::paused)
            return Paused;
        if (task == InstallStage::queued)
            return Queued;
        if (m_runningGames.contains(game.id()))
            return Running;
        // An update outranks plain installed; with neither flag set the card shows no status,
        // which also covers a status not known yet.
        return flags.hasUpdate ? UpdateAvailable : (flags.installed ? Installed : NoStatus);
    }
    case ProgressRole:
        return m_runningTasks.value(game.id(), InstallationState::idleState()).progress;
    case QueuePlaceRole:
        return m_runningTasks.value(game.id(), InstallationState::idleState()).queuePlace;
    default:
        return {};
    }
}

// QML delegates find roles by these strings, so changing one means changing the delegates that use
// it.
QHash<int, QByteArray> GameListModel::roleNames() const {
    return {
        {IdRole, "gameId"},
        {TitleRole, "title"},
        {CoverRole, "cover"},
        {PosterRole, "poster"},
        {IsVideoCoverRole, "isVideoCover"},
        {ImageUrlRole, "imageUrl"},
        {VideoUrlRole, "videoUrl"},
        {HasUpdateRole, "hasUpdate"},
        {CanOpenFolderRole, "canOpenFolder"},
        {SelectedRole, "selected"},
        {StatusRole, "status"},
        {ProgressRole, "progress"},
        {QueuePlaceRole, "queuePlace"},
    };
}

bool GameListModel::hasUpdate(const state::AsyncValue<GameStatus>& status) {
    return status.hasValue() && status.value() == GameStatus::needsUpdate;
}

bool GameListModel::canOpenFolder(const state::AsyncValue<GameStatus>& status) {
    return status.hasValue() &&
           (status.value() == GameStatus::installed || status.value() == GameStatus::needsUpdate);
}

// Returns the cached flags of a record, subscribing to its status on the first request. The
// reference points into m_flags and holds until dropStatusWatches() or keepStatusWatchesOf()
// erases the entry.
const GameListModel::Flags& GameListModel::watchStatus(const Game& game) const {
    const void* key = game.instanceKey();
    if (const auto known = m_flags.find(key); known != m_flags.end())
        return known->second;
    static const Flags none;
    if (!m_container)
        return none;
    auto* self = const_cast<GameListModel*>(this);
    // The entry exists before the subscription because onStatus() ignores records without one.
    m_flags[key] = Flags{};
    m_statusWatches.emplace(
        key, m_container->listen(
                 gameStatusProvider(game),
                 [self, game](const state::AsyncValue<GameStatus>& status) { self->onStatus(game, status); },
                 false));
    const state::AsyncValue<GameStatus>& status = m_container->read(gameStatusProvider(game));
    // Looked up again after the read instead of keeping a reference across calls into the
    // container.
    Flags& flags = m_flags[key];
    flags = {hasUpdate(status), canOpenFolder(status),
             status.hasValue() && status.value() == GameStatus::installed};
    return flags;
}

// Updates the flags of a watched record and signals only when one of them differs. A status that
// is neither installed nor needs update yields the same flags as an unknown one, so moving between
// those two repaints nothing.
void GameListModel::onStatus(const Game& game, const state::AsyncValue<GameStatus>& status) {
    const void* key = game.instanceKey();
    const auto known = m_flags.find(key);
    if (known == m_flags.end())
        return;
    const Flags next{hasUpdate(status), canOpenFolder(status),
                     status.hasValue() && status.value() == GameStatus::installed};
    if (next.hasUpdate == known->second.hasUpdate && next.canOpenFolder == known->second.canOpenFolder &&
        next.installed == known->second.installed)
        return;
    known->second = next;
    for (int row = 0; row < m_games.size(); ++row) {
        if (m_games.at(row).instanceKey() == key)
            Q_EMIT dataChanged(index(row), index(row), {HasUpdateRole, CanOpenFolderRole, StatusRole});
    }
}

// Compares ids, not records, so selecting a fresh record of the same game changes nothing.
// Otherwise both the row that loses the mark and the row that gains it are reported, and
// m_selectedId is already updated when views read them.
void GameListModel::onSelection(const std::optional<Game>& selected) {
    const std::optional<QString> previous = m_selectedId;
    m_selectedId = selected ? std::optional<QString>(selected->id()) : std::nullopt;
    if (previous == m_selectedId)
        return;
    for (int row = 0; row < m_games.size(); ++row) {
        const QString& id = m_games.at(row).id();
        if ((previous && *previous == id) || (m_selectedId && *m_selectedId == id))
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    }
    Q_EMIT selectedRowChanged();
}

int GameListModel::selectedRow() const {
    if (!m_selectedId)
        return -1;
    for (int row = 0; row < m_games.size(); ++row) {
        if (m_games.at(row).id() == *m_selectedId)
            return row;
    }
    return -1;
}

void GameListModel::keepStatusWatchesOf(const QList<Game>& games) {
    if (m_statusWatches.empty())
        return;
    // Only records that stay in the list keep their watches: a record that leaves may be freed,
    // and its address reused by another. Few records are watched (those of cards that were
    // built), so the new list is checked against them rather than the other way round.
    std::unordered_set<const void*> staying;
    for (const Game& game : games) {
        if (m_statusWatches.contains(game.instanceKey()))
            staying.insert(game.instanceKey());
    }
    // Both maps are trimmed by the same set so that their keys stay equal; flags left without a
    // watch would be served by watchStatus() and never updated.
    std::erase_if(m_statusWatches, [&staying](const auto& watch) { return !staying.contains(watch.first); });
    std::erase_if(m_flags, [&staying](const auto& flags) { return !staying.contains(flags.first); });
}

void GameListModel::dropStatusWatches() {
    m_statusWatches.clear();
    m_flags.clear();
}

// Compares the new non-idle tasks with the previous ones and reports only the games whose stage,
// progress or queue place differs.
void GameListModel::onTasks(const QHash<QString, InstallationState>& tasks) {
    QHash<QString, InstallationState> running;
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
        if (it.value().stage != InstallStage::idle)
            running.insert(it.key(), it.value());
    }
    QSet<QString> changed;
    for (auto it = running.cbegin(); it != running.cend(); ++it) {
        const auto before = m_runningTasks.constFind(it.key());
        if (before == m_runningTasks.cend() || before->stage != it->stage ||
            before->progress != it->progress || before->queuePlace != it->queuePlace)
            changed.insert(it.key());
    }
    // A task that went idle or vanished is missing from the new map, so it is found from the old
    // one; its card must fall back to its installation status.
    for (auto it = m_runningTasks.cbegin(); it != m_runningTasks.cend(); ++it) {
        if (!running.contains(it.key()))
            changed.insert(it.key());
    }
    // Replaced before any signal goes out, because data() reads m_runningTasks when a view reacts.
    m_runningTasks = std::move(running);
    for (const QString& id : std::as_const(changed))
        emitStatusChangedFor(id);
    // Sent even when the number of tasks stays the same, since tasksProgress shares this signal
    // and may have moved.
    if (!changed.isEmpty())
        Q_EMIT activeTasksChanged();
}

// The mean over tasks that count as running. Two such tasks at 0.5 and 1.0 give 0.75; a task that
// does not count is left out of both the sum and the divisor, and with none the result is 0.
double GameListModel::tasksProgress() const {
    double sum = 0.0;
    int counted = 0;
    for (const InstallationState& task : m_runningTasks) {
        if (!task.isRunning())
            continue;
        sum += task.progress;
        ++counted;
    }
    return counted == 0 ? 0.0 : sum / counted;
}

void GameListModel::onRunningChanged(const QString& id) {
    emitStatusChangedFor(id);
}

// Names the three roles that data() derives from the task and running maps, so covers and titles
// are not read again. A game outside the list has no row and causes no signal.
void GameListModel::emitStatusChangedFor(const QString& id) {
    for (int row = 0; row < m_games.size(); ++row) {
        if (m_games.at(row).id() == id)
            Q_EMIT dataChanged(index(row), index(row), {StatusRole, ProgressRole, QueuePlaceRole});
    }
}
