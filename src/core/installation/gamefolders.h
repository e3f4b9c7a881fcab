#pragma once

#include "core/catalogue/game.h"
#include "core/installation/gamestatus.h"
#include "core/installation/installationoperations.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class ArchiveDownloader;
class StorePackages;

// Where the games live and what state each is in: the games folder and each game's folder, the
// folder names, a game's installation status (its ".etag" marker against the server's entity
// tag), and the recovery of what an installation cut off by the end of the process left beside a
// game's folder. It also knows which game folders a task of this process is working on.
class GameFolders {
public:
    // The games folder the player chose; "" (or the default one) means the default folder.
    using ConfiguredDirectory = std::function<QCoro::Task<QString>()>;

    // `operations`, `downloader` and `storePackages` must outlive the object. Reads nothing yet.
    GameFolders(const InstallationOperations& operations, ConfiguredDirectory configuredDirectory,
                AnalyticsSource analytics, ArchiveDownloader& downloader, StorePackages& storePackages);

    // The games folder: the configured one, or the default one when none (or the default) is set.
    QCoro::Task<QString> gamesDirectory();
    // The application-data folder joined with "Games", created (with its parents) on every call.
    QCoro::Task<QString> defaultGamesDirectory();
    // The games folder joined with the game's folder name.
    QCoro::Task<QString> getGameInstallPath(Game game);

    // Where a game's new version is extracted and where its old one waits for removal: beside the
    // game's folder, on the same volume, so that swapping them is a rename.
    static QString stagingPath(const QString& installPath);
    static QString retiredPath(const QString& installPath);
    // Where an uninstalled game's folder is moved before its files are removed: a folder there is
    // never restored, only removed.
    static QString removalPath(const QString& installPath);
    // The games folder that a game's folder (or its staging or old folder) lies in: the only folder
    // anything of that game is removed from.
    static QString gamesFolderOf(const QString& installPath);
    // The temporary archive of a game: the temporary folder joined with its folder name + ".zip".
    static QString temporaryArchivePath(const Game& game);
    // The file in a game's folder that holds the entity tag of the archive it came from; written
    // last, so that a folder holding it is complete.
    static inline const QString markerFileName = QStringLiteral(".etag");

    // The game's status. Failures of the setting, the folder checks and the Store lookup reach the
    // caller; failures of the marker read and the server's answer are reported and give installed.
    QCoro::Task<GameStatus> getInstallationStatus(Game game);

    // Puts right what an installation cut off by the end of the process left beside a game's folder:
    // a swap under way is finished (a complete staging folder and no game folder) or rolled back
    // (the old folder back in place), and staging and old folders and the game's complete
    // temporary archive are removed, and so is what an uninstallation left of the folder it moved
    // aside; a partial download that can be continued stays. Does nothing
    // for a folder that a task of this process is working on; while another recovery of the same
    // folder runs, waits for it instead.
    QCoro::Task<> recoverInterruptedInstall(QString installPath);

    // Puts right, once per run and games folder, everything that an earlier process cut off in the
    // current games folder: each game folder's interrupted installation, and every staging and old
    // folder and temporary archive left there. Every status check and every task on a game's folder
    // waits for it first; a failure with one leftover is logged and leaves the others to go.
    QCoro::Task<> recoverGamesFolder();

    // Puts right, once per run, a games folder move that the end of an earlier process cut off
    // (see MoveJournal). The first recoverGamesFolder() does it before anything else.
    QCoro::Task<> settleInterruptedMove();

    // Game folders that an installation, removal or recovery of this process is working on: the
    // recovery leaves them alone. Counted, so that two holders of a folder release it separately.
    void markBusy(const QString& installPath);
    void markIdle(const QString& installPath);

private:
    const InstallationOperations& m_operations;
    ConfiguredDirectory m_configuredDirectory;
    AnalyticsSource m_analytics;
    ArchiveDownloader& m_downloader;
    StorePackages& m_storePackages;
    // How many tasks hold each folder.
    QHash<QString, int> m_busyFolders;
    // The recovery of each game folder under way; a later caller waits for it.
    QHash<QString, QFuture<void>> m_recoveries;
    // The settlement of an interrupted move, under way or done in this run.
    std::optional<QFuture<void>> m_moveSettlement;
    // The recovery of each games folder, under way or done in this run.
    QHash<QString, QFuture<void>> m_folderRecoveries;
};
