#pragma once

#include <algorithm>

#include "core/catalogue/game.h"
#include "core/installation/gamestatus.h"
#include "core/providers/installationstate.h"
#include "state/asyncvalue.h"
#include "state/container.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <unordered_map>
#include <unordered_set>

// The cards of the game list: one row per game of the filtered catalogue, in its order, with what a
// card shows (title, cover, whether an update waits, its status line) and whether it is the
// selected game. A row's installation status is watched from the first time a card asks for it, so
// only cards that were built cause status checks.
class GameListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by GameListState")
    // The downloads and installations that run, of any game, and their mean fraction done: the
    // list's header shows them while any runs.
    Q_PROPERTY(int activeTasks READ activeTasks NOTIFY activeTasksChanged)
    Q_PROPERTY(double tasksProgress READ tasksProgress NOTIFY activeTasksChanged)
    // The row of the selected game, -1 when it is not in the list; notified when the selection
    // changes, so the view can bring a card that it has not built yet into view.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        CoverRole,
        PosterRole,
        IsVideoCoverRole,
        // What the card's MediaPreview gets: the poster and the video for a video cover, else the
        // cover image and no video.
        ImageUrlRole,
        VideoUrlRole,
        // The status is known and is needs update.
        HasUpdateRole,
        // The status is known and is installed or needs update: the folder may be opened.
        CanOpenFolderRole,
        SelectedRole,
        // What the card's status line says (a CardStatus) and, while downloading or extracting,
        // the fraction done.
        StatusRole,
        ProgressRole,
        // While queued: the place in the queue, from 1.
        QueuePlaceRole,
    };

    // The one state a card shows, the most pressing first: a task (running, paused or queued), a
    // running game, an update waiting, installed; none while the status is unknown or the game is
    // not installed.
    enum CardStatus {
        NoStatus,
        Installed,
        UpdateAvailable,
        Downloading,
        Extracting,
        Running,
        Verifying,
        Repairing,
        Paused,
        Queued
    };
    Q_ENUM(CardStatus)

    explicit GameListModel(QObject* parent = nullptr);
    ~GameListModel() override;

    // Follows the selection of `container`; status cells are read from it.
    void attach(state::Container& container);
    // Shows `games`. The same ids in the same order keep the rows (their covers stay as they are);
    // another non-empty list refills the rows in place and adds or removes rows at the end.
    void setGames(QList<Game> games);

    const QList<Game>& games() const { return m_games; }
    std::optional<Game> gameAt(int row) const;
    int selectedRow() const;

    // Transfers and extractions under way; paused and queued downloads do not count.
    int activeTasks() const {
        return static_cast<int>(
            std::count_if(m_runningTasks.cbegin(), m_runningTasks.cend(),
                          [](const InstallationState& task) { return task.isRunning(); }));
    }
    double tasksProgress() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static bool hasUpdate(const state::AsyncValue<GameStatus>& status);
    static bool canOpenFolder(const state::AsyncValue<GameStatus>& status);

Q_SIGNALS:
    void activeTasksChanged();
    void selectedRowChanged();

private:
    struct Flags {
        bool hasUpdate = false;
        bool canOpenFolder = false;
        bool installed = false;
    };

    const Flags& watchStatus(const Game& game) const;
    void onStatus(const Game& game, const state::AsyncValue<GameStatus>& status);
    void onSelection(const std::optional<Game>& selected);
    void keepStatusWatchesOf(const QList<Game>& games);
    void dropStatusWatches();
    void onTasks(const QHash<QString, InstallationState>& tasks);
    void onRunningChanged(const QString& id);
    void emitStatusChangedFor(const QString& id);

    state::Container* m_container = nullptr;
    QList<Game> m_games;
    std::optional<QString> m_selectedId;
    state::Subscription m_selection;
    state::Subscription m_tasks;
    // The tasks that run (stage other than idle) and the games that run, by game id.
    QHash<QString, InstallationState> m_runningTasks;
    QSet<QString> m_runningGames;
    QObject m_trackerContext;
    // By record instance; the records are kept alive by m_games while they are here.
    mutable std::unordered_map<const void*, state::Subscription> m_statusWatches;
    mutable std::unordered_map<const void*, Flags> m_flags;
};
