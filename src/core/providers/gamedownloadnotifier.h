#pragma once

#include "core/catalogue/game.h"
#include "core/providers/installationstate.h"
#include "state/notifier.h"
#include "state/ref.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class AppLocalizations;
#include <utility>

// Holds the task state of every game that had a download, by game id, and starts downloads so
// that one game has at most one task at a time and one transfer runs at a time: a game started
// while another one's task runs waits in the queue, whose order the player may change and which is
// kept on disk across a restart. A running download can be paused and continued later, also after
// a restart. Every change replaces the map with a new one; entries stay (idle) once their task has
// ended.
class GameDownloadNotifier : public state::Notifier<QHash<QString, InstallationState>> {
public:
    // `ref` is the reference of the holder's cell, used to reach the service and the status cells.
    explicit GameDownloadNotifier(state::Ref ref);
    ~GameDownloadNotifier() override;

    // Downloads and installs the game, feeding its entry with the stages and fractions; a paused
    // download is continued. Returns at once, changing nothing, while a task for the same id runs
    // or waits in the queue; returns at once with the game queued while another game's task runs.
    // When the task ends the entry goes back to idle (or paused) and the game's status cell is
    // invalidated; a failure then reaches the caller with its stack trace.
    QCoro::Task<> downloadGame(Game game);

    // Checks the installed game's files and repairs what is damaged, feeding its entry with the
    // verifying and repairing stages; the outcome is told in a message. Returns at once while a
    // task for the same id runs; cancelled by cancelDownload(). Yields the message (none after a
    // cancel, or when a full download is due because the server's archive changed).
    QCoro::Task<std::optional<QString>> verifyGame(Game game);
    // Verifies the installed game, then downloads it whole when its server's archive changed.
    // Yields the verification's message, if any.
    QCoro::Task<std::optional<QString>> verifyOrDownloadGame(Game game);

    // The message a verification's end shows.
    static QString verifyMessage(int outcome, int checkedFiles, int repairedFiles, const QString& title,
                                 const AppLocalizations& texts);

    // Ends the game's task at once: the old installation stays as it was, the partial files go,
    // the status is determined anew and "Download Cancelled" is sent with the bytes received. A
    // queued game just leaves the queue. Nothing when no task runs or waits for the id.
    void cancelDownload(const QString& gameId);

    // Pauses the game's running download, keeping what arrived; nothing unless it is downloading.
    void pauseDownload(const QString& gameId);
    // Continues the game's paused download (queued when another task runs); the game is looked up
    // in the catalogue when this process did not start it.
    QCoro::Task<> resumeDownload(QString gameId);

    // Moves a queued game `offset` places towards the front (negative) or the end; nothing for a
    // game that is not queued.
    void moveInQueue(const QString& gameId, int offset);
    // The queued games' ids, the next one first.
    QStringList queue() const { return m_queue; }

    // Shows the downloads paused earlier and the queue kept on disk, and starts the queue's first
    // game when nothing runs. Start-up asks for it once.
    QCoro::Task<> restore();

    // Where the queue is kept: the application-data folder's "download-queue.json".
    static QString queueFilePath();

private:
    void setEntry(const QString& id, InstallationState entry);
    bool anyRunning() const;
    // Gives each queued entry its place and stores the queue.
    void publishQueue();
    // The task proper, once the game's turn has come.
    QCoro::Task<> runDownload(Game game);
    // Starts the queue's next game when no task runs.
    void startNextQueued();
    QCoro::Task<std::optional<Game>> findGame(QString gameId);

    state::Ref m_ref;
    QSet<QString> m_cancelRequested;
    // Games whose verification found another archive on the server.
    QSet<QString> m_fullDownloadDue;
    QSet<QString> m_pauseRequested;
    QStringList m_queue;
    // The games of the queue and the paused downloads started by this process, for their turn.
    QHash<QString, Game> m_games;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
