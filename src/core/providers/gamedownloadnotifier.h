#pragma once

#include "core/models/game.h"
#include "core/providers/installationstate.h"
#include "state/notifier.h"
#include "state/ref.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

class AppLocalizations;
#include <utility>

// Holds the task state of every game that had a download, by game id, and starts downloads so
// that one game has at most one task at a time. Every change replaces the map with a new one;
// entries stay (idle) once their task has ended.
class GameDownloadNotifier : public state::Notifier<QHash<QString, InstallationState>> {
public:
    // `ref` is the reference of the holder's cell, used to reach the service and the status cells.
    explicit GameDownloadNotifier(state::Ref ref);
    ~GameDownloadNotifier() override;

    // Downloads and installs the game, feeding its entry with the stages and fractions. Returns
    // at once, changing nothing, while a task for the same id runs. When the task ends the entry
    // goes back to idle and the game's status cell is invalidated; a failure then reaches the
    // caller with its stack trace.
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

    // Ends the game's running task at once: the old installation stays as it was, the partial files
    // go, the status is determined anew and "Download Cancelled" is sent with the bytes received.
    // Nothing when no task runs for the id.
    void cancelDownload(const QString& gameId);

private:
    void setEntry(const QString& id, InstallationState entry);

    state::Ref m_ref;
    QSet<QString> m_cancelRequested;
    // Games whose verification found another archive on the server.
    QSet<QString> m_fullDownloadDue;
    QHash<QString, std::pair<qint64, qint64>> m_pendingBytes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
