#pragma once

#include "core/catalogue/game.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/archivesizes.h"
#include "core/installation/gamefolders.h"
#include "core/installation/gameinstaller.h"
#include "core/installation/gamestatus.h"
#include "core/installation/installationoperations.h"
#include "core/installation/installedfolder.h"
#include "core/installation/installedgameactions.h"
#include "core/installation/storepackages.h"
#include "core/launch/gamelauncher.h"
#include "core/providers/installationstate.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PlaytimeTracker;

// The one service through which the launcher deals with games on disk: where the games folder
// and each game's folder are, a game's installation status (its ".etag" marker against the
// server's entity tag), the free-space check before a download, the download and installation of
// a game's archive, and starting, removing and opening an installed game. It hands each of these
// to the part that does it (folders, installer, Store packages, actions on installed games) and
// keeps nothing between calls but their HTTP client and the archives' sizes it has learned.
class GameInstallationService {
public:
    // The file, disk, address and command operations the service relies on; set to the platform
    // behaviour at construction and replaceable only as a whole.
    using Operations = InstallationOperations;
    // The games folder the player chose; "" (or the default one) means the default folder.
    using ConfiguredGamesDirectory = GameFolders::ConfiguredDirectory;

    // `analytics` gives the analytics service whenever an event is sent; `configuredGamesDirectory`
    // reads the games folder setting whenever a folder is needed; `playtimeTracker` starts games
    // when they are launched. Reads, creates and sends nothing.
    GameInstallationService(AnalyticsSource analytics, ConfiguredGamesDirectory configuredGamesDirectory,
                            std::shared_ptr<PlaytimeTracker> playtimeTracker,
                            Operations operations = Operations::platform());
    ~GameInstallationService();
    GameInstallationService(const GameInstallationService&) = delete;
    GameInstallationService& operator=(const GameInstallationService&) = delete;

    // --- Folders and status ---------------------------------------------------------------------

    // The game's status. Failures of the setting, the folder checks and the Store lookup reach the
    // caller; failures of the marker read and the server's answer are reported and give installed.
    QCoro::Task<GameStatus> getInstallationStatus(Game game);

    // Puts right, once per run, every installation that an earlier process cut off in the games
    // folder and removes what it left there and in the temporary folder; statuses and tasks wait
    // for it. Start-up asks for it at once, so that a plain start leaves nothing behind.
    QCoro::Task<> recoverGamesFolder();

    // --- Download and installation --------------------------------------------------------------

    // Whether the download may go ahead: twice the archive's size must be free on the volume of
    // the games folder. Any doubt (no size, no free-space figure, a failure) lets it go ahead.
    QCoro::Task<bool> checkDiskSpaceForGame(Game game);

    // Downloads the game's archive (http or https only) into the temporary folder, extracts it on a
    // worker thread into a staging folder beside the game's folder, writes the ".etag" marker there
    // and swaps the staging folder in by renames; the old folder goes only after the swap. At every
    // instant the game's folder is the complete old version, the complete new one, or absent. The
    // progress comes on the event loop as one value: the stage (downloading or extracting), its
    // fraction from 0 to 1 and, while downloading, the bytes received so far and the announced
    // total (0 when none; a fraction then comes only with the bytes of a known total). Fails with
    // the error that stopped it, after reporting it; the temporary archive is removed on every
    // path. A task cancelled through cancelInstallation() fails with GameInstaller::cancelledMessage,
    // leaves the old installation as it was and removes its partial files; it reports no failure.
    QCoro::Task<> downloadAndInstallGame(Game game,
                                         std::function<void(const InstallationState&)> onProgress = {});

    // Ends the running installation of the game at once (the download is aborted, the extraction
    // stops at its next chunk); nothing when none runs. The swap itself, a matter of renames, is
    // not interrupted.
    void cancelInstallation(const QString& gameId);

    // Checks an installed game's files against its install manifest and repairs what is damaged
    // (see GameInstaller::verifyGame); cancelled through cancelInstallation().
    using VerifyResult = GameInstaller::VerifyResult;
    QCoro::Task<VerifyResult> verifyGame(Game game, std::function<void(double)> onCheckProgress,
                                         std::function<void(qint64, qint64)> onRepairBytes = {});
    // Ends the game's running download as paused, keeping what arrived for the next installation
    // of the game, which continues it (also after a restart); the task fails with pausedMessage.
    // False when the game's task is not downloading.
    bool pauseInstallation(const QString& gameId);
    static inline const QString& pausedMessage = GameInstaller::pausedMessage;
    // The downloads paused earlier (by this process or another) that can still be continued.
    QCoro::Task<QList<PausedDownloads::Entry>> pausedDownloads();
    // Drops what the game's paused download kept.
    QCoro::Task<> discardPausedDownload(QString gameId);
    // The most bytes per second downloads read, 0 for no limit; applies to a running one at once.
    void setDownloadSpeedLimit(qint64 bytesPerSecond);
    qint64 downloadSpeedLimit() const { return m_downloader.speedLimit(); }

    // --- Sizes and versions ---------------------------------------------------------------------

    // The size of the game's archive as its server announces it, asked once per game and address
    // for the run; none when unknown (no address, no usable answer within the deadline).
    QCoro::Task<std::optional<qint64>> downloadSize(Game game);
    // Asks the server again at the next downloadSize(): the game was installed, updated or removed.
    void forgetDownloadSize(const QString& gameId);
    // The size and recorded version of the game's folder, read on a worker thread; nothing for a
    // Store title or a game without a folder of its own. Fails when the games folder cannot be
    // resolved.
    QCoro::Task<InstalledFolder::Facts> installedFolderFacts(Game game);

    // --- Games on the machine -------------------------------------------------------------------

    // Starts the game: a Store title through the shell, any other through the playtime tracker
    // (which completes about two seconds after the start). Fails with "Game executable not found
    // at: {path}" before anything is sent, or with "Could not launch the game." after reporting
    // the failure.
    QCoro::Task<> launchGame(Game game);
    // Hands the Store title's app to explorer.exe; its exit code is only a hand-off code.
    QCoro::Task<> launchStoreApp(Game game);
    // Removes the game's folder with everything in it; a folder already gone is no error. Store
    // titles are refused.
    QCoro::Task<> uninstallGame(Game game);
    // Opens the game's folder in the file manager; Store titles have none.
    QCoro::Task<> openGameFolder(Game game);

    const Operations& operations() const { return m_operations; }

private:
    // The parts hold references to the operations and to each other: declared in the order they
    // are built, so that each outlives those that use it.
    Operations m_operations;
    ArchiveDownloader m_downloader;
    ArchiveSizes m_archiveSizes;
    StorePackages m_storePackages;
    GameFolders m_folders;
    GameInstaller m_installer;
    InstalledGameActions m_actions;
    GameLauncher m_launcher;
};
